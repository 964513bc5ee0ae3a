// The end of an upload for the files it put under stored names. Each written file is
// recorded with its identity and, when it replaced a file, the name under which the old one
// is kept (a second link, reserved_names.h). A rollback (RemoveUploadedFiles) takes back
// each file only while the stored name still holds the file this upload wrote, and puts the
// kept file back under its name; a newer upload's file there is left alone. An upload that
// ends without a rollback lets the kept files go (KeepWrittenFiles).
//
// Neither raises: a step that fails is passed over and the next one taken.
#pragma once

#include <span>

#include "platform/filesystem/file_system.h"
#include "storage/quota_account.h"

namespace kelvo::storage {

struct WrittenFile {
  Text path;                  // the stored path
  fs::FileIdentity identity;  // the file this upload put there
  Text kept;                  // the path of the replaced file's second name, or empty
};

// Takes the files back in the order given (the caller passes the last written first) and
// puts the quota account back to its start.
void RemoveUploadedFiles(fs::FileSystem& fs, std::span<const WrittenFile> last_first,
                         QuotaAccount& quota);
// The upload keeps what it wrote: the replaced files' second names go.
void KeepWrittenFiles(fs::FileSystem& fs, std::span<const WrittenFile> written);

}  // namespace kelvo::storage
