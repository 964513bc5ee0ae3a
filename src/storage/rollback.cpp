#include "storage/rollback.h"

#include <exception>

namespace kelvo::storage {

namespace {

void RemoveQuietly(fs::FileSystem& fs, const Text& path) {
  try {
    fs.RemoveFile(path);
  } catch (const std::exception&) {
    // A file that cannot go stays; the caller has nothing better to do with it.
  }
}

void TakeBack(fs::FileSystem& fs, const WrittenFile& file) {
  std::optional<fs::FileIdentity> now;
  try {
    now = fs.IdentityOf(file.path);
  } catch (const std::exception&) {
    // Not knowing whose file the name holds, touch nothing: the old file stays under its
    // reserved second name rather than be lost.
    return;
  }
  if (now && *now != file.identity) {
    // A newer upload stored its file under this name: theirs stays, and the file ours
    // replaced is older than it.
    if (!file.kept.empty()) {
      RemoveQuietly(fs, file.kept);
    }
    return;
  }
  if (file.kept.empty()) {
    if (now) {
      RemoveQuietly(fs, file.path);
    }
    return;
  }
  try {
    // One step: the name holds ours (or nothing, when ours was deleted meanwhile), then the
    // old file again.
    fs.RenameReplacing(file.kept, file.path);
  } catch (const std::exception&) {
    // Ours stays, and the old file under its reserved second name: nothing is lost.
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
