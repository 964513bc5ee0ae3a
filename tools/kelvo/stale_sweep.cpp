#include "kelvo/stale_sweep.h"

#include <string>
#include <vector>

#include "names/reserved_names.h"
#include "platform/automation/failure.h"

namespace kelvo::tool {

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

}  // namespace kelvo::tool
