// The end of an upload for the files it put under stored names. Each written file is
// recorded with its identity and, when it replaced a file, the kept copy of that file
// (kept_copies.h). A rollback (RemoveUploadedFiles) takes back each file:
//   - while the stored name still holds the file this upload wrote (or nothing), the kept
//     copy is put back under the name (no kept copy: the name held nothing, ours goes);
//   - when a newer upload's file holds the name, ours may still wait as that upload's kept
//     copy (or further down the chain of kept copies): our own kept copy takes its place
//     there, so that the newer upload, should it roll back too, puts back what ours
//     replaced and never ours. When ours is nowhere, no one needs our kept copy: it goes.
//   - a file renamed from a host's working file gets that name back before it leaves the
//     stored name (or the chain), so the host finds its working file again.
// So after any mix of uploads under one name that succeed and roll back, the name holds
// the file of one that succeeded, or the file it held before them all.
// An upload that ends without a rollback lets its kept copies go (KeepWrittenFiles).
//
// REQUIRES for both: the caller holds the upload directory's lock (LockDirectory), the
// order in which replacements and rollbacks in one directory take turns.
// Neither raises: a step that fails is passed over and the next one taken.
#pragma once

#include <span>

#include "platform/filesystem/file_system.h"
#include "storage/quota_account.h"

namespace kelvo::storage {

struct WrittenFile {
  Text path;                  // the stored path
  fs::FileIdentity identity;  // the file this upload put there
  Text kept;                  // the path of the replaced file's kept copy, or empty
  // The host's working file it was renamed from (FilePartStore::StoreWorkingFile), or empty:
  // a rollback gives the file that name back instead of deleting it, so the working file
  // is where the host left it.
  Text working{};
};

// Takes the files back in the order given (the caller passes the last written first) and
// puts the quota account back to its start.
void RemoveUploadedFiles(fs::FileSystem& fs, std::span<const WrittenFile> last_first,
                         QuotaAccount& quota);
// The upload keeps what it wrote: the replaced files' kept copies go.
void KeepWrittenFiles(fs::FileSystem& fs, std::span<const WrittenFile> written);

}  // namespace kelvo::storage
