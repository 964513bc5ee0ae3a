// Placeholder until the directory helpers land.
#include "storage/directory.h"

namespace kelvo::storage {
Text WithTrailingBackslash(Text& path) {
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path;
}
Text EnsureDirectory(fs::FileSystem&, Text path) { return WithTrailingBackslash(path); }
Currency DirectorySize(fs::FileSystem&, Text) { return Currency(); }
}  // namespace kelvo::storage
