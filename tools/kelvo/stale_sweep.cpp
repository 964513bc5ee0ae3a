#include "kelvo/stale_sweep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "names/reserved_names.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"

namespace kelvo::tool {

namespace {

// A host directory as the file system names it: "\" separating, one at the end.
Text WindowsPath(const std::filesystem::path& dir) {
  std::string p = dir.string();
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.empty() || p.back() != '\\') {
    p += '\\';
  }
  return codepage::BytesToText({reinterpret_cast<const std::uint8_t*>(p.data()), p.size()});
}

}  // namespace

int RemoveStaleReservedFiles(fs::FileSystem& fs, const Text& dir, std::chrono::seconds older_than,
                             std::time_t now) {
  std::vector<fs::Entry> entries;
  try {
    entries = fs.ListFileLengths(dir);
  } catch (const Failure&) {
    return 0;
  }
  const std::int64_t cutoff_ns =
      (static_cast<std::int64_t>(now) - older_than.count()) * std::int64_t{1'000'000'000};
  int removed = 0;
  for (const fs::Entry& e : entries) {
    if (!names::IsReservedName(e.name) || e.changed_ns >= cutoff_ns) {
      continue;
    }
    try {
      fs.RemoveFile(dir + e.name);
      ++removed;
    } catch (const Failure&) {
      // Gone already, or not ours to remove: the next sweep looks again.
    }
  }
  return removed;
}

int RemoveStaleReservedFiles(const std::filesystem::path& dir, std::chrono::seconds older_than,
                             std::time_t now) {
  return RemoveStaleReservedFiles(*fs::DefaultFileSystem(), WindowsPath(dir), older_than, now);
}

}  // namespace kelvo::tool
