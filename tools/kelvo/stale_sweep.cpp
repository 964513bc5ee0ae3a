#include "kelvo/stale_sweep.h"

#include <exception>
#include <memory>
#include <vector>

#include "names/reserved_names.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"
#include "storage/kept_copies.h"

namespace kelvo::tool {

namespace {

struct Leftovers {
  std::vector<Text> working;
  std::vector<Text> kept;
};

// The write path's files among `entries` that the scope takes.
Leftovers FindLeftovers(const std::vector<fs::Entry>& entries, SweepScope scope,
                        std::int64_t cutoff_ns) {
  Leftovers found;
  for (const fs::Entry& e : entries) {
    const std::string bytes = codepage::TextToBytes(e.name);
    const bool working = names::IsWorkingFileName(bytes);
    if ((!working && !names::ParseKeptCopyName(bytes)) ||
        (scope == SweepScope::kStale && e.changed_ns >= cutoff_ns)) {
      continue;
    }
    (working ? found.working : found.kept).push_back(e.name);
  }
  return found;
}

// The kept copies first: a working file is never the file a kept copy goes back to.
int PutBackKeptCopies(fs::FileSystem& fs, const Text& dir, const std::vector<Text>& kept,
                      const SweepLog& log) {
  if (kept.empty()) {
    return 0;
  }
  int steps = 0;
  const SweepLog counted = [&](const std::string& line) {
    ++steps;
    log(line);
  };
  try {
    // Uploads of other processes in this directory take their turns with the recovery.
    const std::unique_ptr<fs::DirectoryLock> turn = fs.LockDirectory(dir);
    storage::RecoverKeptCopies(fs, dir, kept, counted);
  } catch (const std::exception& e) {
    log(std::string("cannot recover the kept copies: ") + e.what());
  }
  return steps;
}

}  // namespace

int SweepUploadDirectory(fs::FileSystem& fs, const Text& dir, SweepScope scope,
                         std::chrono::seconds older_than, const SweepLog& log, std::time_t now) {
  std::vector<fs::Entry> entries;
  try {
    entries = fs.ListFileLengths(dir);
  } catch (const Failure&) {
    return 0;
  }
  const std::int64_t cutoff_ns =
      (static_cast<std::int64_t>(now) - older_than.count()) * std::int64_t{1'000'000'000};
  const Leftovers found = FindLeftovers(entries, scope, cutoff_ns);
  int done = PutBackKeptCopies(fs, dir, found.kept, log);
  for (const Text& name : found.working) {
    try {
      fs.RemoveFile(dir + name);
      ++done;
      log("removed " + codepage::TextToBytes(name) +
          " (the working file of an upload that never ended)");
    } catch (const Failure&) {
      // Gone already, or not ours to remove: the next sweep looks again.
    }
  }
  return done;
}

}  // namespace kelvo::tool
