#include "storage/directory.h"

#include <exception>

namespace kelvo::storage {

namespace {

// A step of EnsureDirectory or DirectorySize: any failure counts, none travels further.
template <typename Step>
bool Try(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Text WithTrailingBackslash(Text& path) {
  if (path.empty() || path.back() != u'\\') {
    path += u'\\';
  }
  return path;
}

Text EnsureDirectory(fs::FileSystem& fs, Text path) {
  bool failed = false;
  bool exists = false;
  if (!Try([&] { WithTrailingBackslash(path); })) {
    return Text();
  }
  // A test that fails counts as finding the directory missing; the creation is tried.
  failed |= !Try([&] { exists = fs.DirectoryExists(path); });
  if (exists && !failed) {
    return path;
  }

  // Every level from the outermost inwards: each missing one is made before the next is
  // tested.
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != u'\\') {
      continue;
    }
    const TextView level = TextView(path).substr(0, i + 1);
    bool level_exists = false;
    failed |= !Try([&] { level_exists = fs.DirectoryExists(level); });
    if (!level_exists) {
      failed |= !Try([&] { fs.MakeDirectory(level); });
    }
  }
  return failed ? Text() : path;
}

Currency DirectorySize(fs::FileSystem& fs, Text path) {
  Currency total;
  bool exists = false;
  bool ok = Try([&] {
    WithTrailingBackslash(path);
    exists = fs.DirectoryExists(path);
    if (!exists) {
      return;
    }
    for (const fs::Entry& file : fs.ListFileLengths(path)) {
      total += Currency::FromUnits(file.size);
    }
  });
  return ok && exists ? total : Currency::FromUnits(-1);
}

}  // namespace kelvo::storage
