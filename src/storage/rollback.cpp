#include "storage/rollback.h"

#include <exception>

#include "platform/automation/failure.h"
#include "storage/kept_copies.h"

namespace kelvo::storage {

namespace {

// Longer chains of kept copies than this are not followed: no directory holds that many
// uploads under one name at once.
constexpr int kLongestChain = 100000;

void RemoveQuietly(fs::FileSystem& fs, const Text& path) {
  try {
    fs.RemoveFile(path);
  } catch (const std::exception&) {
    // A file that cannot go stays; the caller has nothing better to do with it.
  }
}

// Moves our kept copy to `to` (the name, or a newer upload's kept copy); a kept copy that
// is missing stands for "nothing was there": then `to` goes, when `remove_when_none`.
void HandOnKeptCopy(fs::FileSystem& fs, const WrittenFile& file, const Text& to,
                    bool remove_when_none) {
  if (!file.kept.empty()) {
    try {
      fs.RenameReplacing(file.kept, to);
      return;
    } catch (const Failure& f) {
      if (f.number() != err::kFileNotFound) {
        return;  // ours stays, and the old file under its kept name: nothing is lost
      }
    } catch (const std::exception&) {
      return;
    }
  }
  if (remove_when_none) {
    RemoveQuietly(fs, to);
  }
}

// Our file, about to leave `at`, gets the name of the host's working file it came from as a
// second name first, so that it stays there (a file not renamed from one has none). A link
// that cannot be made leaves the rollback to go on without it: the stored name matters more.
void GiveBackWorkingName(fs::FileSystem& fs, const WrittenFile& file, const Text& at) {
  if (file.working.empty()) {
    return;
  }
  try {
    fs.LinkFile(at, file.working);
  } catch (const std::exception&) {
    // The host finds no working file and has nothing to remove.
  }
}

// Our file, found behind a newer one as the kept copy `holder` of the chain, or nullopt.
std::optional<KeptCopy> FindInChain(fs::FileSystem& fs, const WrittenFile& file,
                                    fs::FileIdentity newest) {
  const Text dir = DirectoryOf(file.path);
  for (int step = 0; step < kLongestChain; ++step) {
    std::optional<KeptCopy> kept = KeptCopyReplacedBy(fs, dir, newest);
    if (!kept || kept->identity == file.identity) {
      return kept;
    }
    newest = kept->identity;
  }
  return std::nullopt;
}

void TakeBack(fs::FileSystem& fs, const WrittenFile& file) {
  try {
    const std::optional<fs::FileIdentity> now = fs.IdentityOf(file.path);
    if (!now || *now == file.identity) {
      // The name holds ours (or nothing, when ours was deleted meanwhile): the old file
      // again, in one step.
      if (now) {
        GiveBackWorkingName(fs, file, file.path);
      }
      HandOnKeptCopy(fs, file, file.path, now.has_value());
      return;
    }
    if (std::optional<KeptCopy> ours = FindInChain(fs, file, *now)) {
      GiveBackWorkingName(fs, file, ours->path);
      HandOnKeptCopy(fs, file, ours->path, true);
    } else if (!file.kept.empty()) {
      RemoveQuietly(fs, file.kept);  // ours is gone for good: what it replaced is needed no more
    }
  } catch (const std::exception&) {
    // Not knowing whose file the name holds, touch nothing: the old file stays under its
    // kept name rather than be lost.
  }
}

}  // namespace

void RemoveUploadedFiles(fs::FileSystem& fs, std::span<const WrittenFile> last_first,
                         QuotaAccount& quota) {
  for (const WrittenFile& file : last_first) {
    TakeBack(fs, file);
  }
  quota.ResetToStart();
}

void KeepWrittenFiles(fs::FileSystem& fs, std::span<const WrittenFile> written) {
  for (const WrittenFile& file : written) {
    if (!file.kept.empty()) {
      RemoveQuietly(fs, file.kept);
    }
  }
}

}  // namespace kelvo::storage
