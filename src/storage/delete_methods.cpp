#include "storage/delete_methods.h"

#include <new>

namespace kelvo::storage {

namespace {

constexpr std::int32_t kDirectoryNotRemoved = err::kObjectErrorBase + 1000;  // 800403E8
constexpr std::int32_t kFileNotDeleted = err::kObjectErrorBase + 1001;       // 800403E9
constexpr char16_t kRemoveDirectorySource[] = u"Calling RemoveDirectory API";
constexpr char16_t kDeleteFileSource[] = u"Calling DeleteFile API";

// Empties the directory `dir` (ending in "\"), depth first. A name beginning with "." is
// left alone, so its directory then cannot go. The first failure is recorded and ends this
// level; the caller learns of it only by the directory it then cannot remove.
void ClearDirectory(fs::FileSystem& fs, const Text& dir, std::optional<Failure>& failure) {
  std::unique_ptr<fs::Enumeration> entries;
  try {
    entries = fs.Enumerate(dir + u"*.*");
  } catch (const std::exception&) {
    return;
  }
  try {
    while (auto entry = entries->Next()) {
      if (entry->name.empty() || entry->name[0] == u'.') {
        continue;
      }
      const Text path = dir + entry->name;
      if (entry->attributes & fs::kDirectory) {
        ClearDirectory(fs, path + u"\\", failure);
        try {
          fs.RemoveEmptyDirectory(path);
        } catch (const Failure&) {
          throw Failure(kDirectoryNotRemoved, kRemoveDirectorySource,
                        u"Not able to delete the directory");
        }
      } else {
        try {
          fs.RemoveFile(path);
        } catch (const Failure&) {
          throw Failure(kFileNotDeleted, kDeleteFileSource, u"Not able to delete the file");
        }
      }
    }
  } catch (const Failure& f) {
    failure = f;
  } catch (const std::bad_alloc&) {
    failure = RuntimeFailure(err::kOutOfMemory);
  }
  try {
    entries->Close();
  } catch (const Failure&) {
    // Closing the listing has nothing left to report.
  }
}

}  // namespace

std::int16_t DeleteFileMember(fs::FileSystem& fs, const Text& path,
                              std::optional<Failure>& failure) {
  try {
    if (!fs.FindFirst(path, false)) {
      return kNothingToDelete;
    }
    fs.DeleteMatching(path);
    return kDeleted;
  } catch (const Failure& f) {
    failure = f;
  } catch (const std::bad_alloc&) {
    failure = RuntimeFailure(err::kOutOfMemory);
  }
  return kDeleteFailed;
}

std::int16_t DeleteDirMember(fs::FileSystem& fs, const Text& path,
                             std::optional<Failure>& failure) {
  try {
    Text dir = path;
    if (!dir.empty() && dir.back() == u'\\') {
      dir.pop_back();
    }
    if (!fs.FindFirst(dir, true)) {
      return kNothingToDelete;
    }
    ClearDirectory(fs, dir + u"\\", failure);
    try {
      fs.RemoveEmptyDirectory(dir);
    } catch (const Failure&) {
      throw Failure(kDirectoryNotRemoved, kRemoveDirectorySource,
                    u"Not able to delete the directory " + dir);
    }
    return kDeleted;
  } catch (const Failure& f) {
    failure = f;
  } catch (const std::bad_alloc&) {
    failure = RuntimeFailure(err::kOutOfMemory);
  }
  return kDeleteFailed;
}

}  // namespace kelvo::storage
