// FilePartStore: what happens to the file parts of an upload, each in two stages. At its
// headers (Consider) the stored name is settled and the part is taken, refused by the
// extension filter or a name rule, or passed over (BLOB mode stores one file per upload). At
// its data (Store) the stored name is looked up once, the quota charged (under the replace
// policy an existing file of that name credited first), the data written whole into a new
// working file of a reserved name in the upload directory (synced to the disk unless the
// file system's host chose otherwise) and, in BLOB mode, stored in the database field; only
// then is the working file renamed to the stored name in one step. A name that held nothing
// at the look-up is taken with a rename that replaces nothing, so a file that arrives there
// meanwhile is met as a conflict, never replaced unseen; under the replace policy the file
// it replaces is kept under a second reserved name until the upload ends. So a stored name
// holds the old file or the whole new one at every moment, never a part of either and never
// a mix of two uploads. Listing the stored file is the caller's. Abandon is the error path's:
// the working file is closed and taken away. RemoveUploadedFiles (the rollback) and
// KeepWrittenFiles end the upload, rollback.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "names/naming_rules.h"
#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"
#include "storage/blob_store.h"
#include "storage/conflict_policy.h"
#include "storage/quota_account.h"
#include "storage/rollback.h"

namespace kelvo::storage {

// Where and how the parts of one upload are stored. `fs` may be null in BLOB-only mode,
// where nothing is written to or deleted from the disk.
struct FilePartTarget {
  fs::FileSystem* fs = nullptr;
  Text upload_path;  // ends in "\"
  bool blob_only = false;
  const BlobSettings* blob = nullptr;  // BLOB mode when both its texts are set
  bool rolls_back = false;             // the upload takes its files back on failure (kept_copies.h)
  // The run holds the upload directory's lock already (a quota is in force); otherwise each
  // replacement takes it for its two steps.
  bool directory_held = false;
  ConflictPolicy conflict = ConflictPolicy::kReplace;
  bool BlobMode() const {
    return blob && !blob->connection_string.empty() && !blob->blob_sql.empty();
  }
};

class FilePartStore {
 public:
  enum class Decision : std::uint8_t { kTaken, kRefusedExtension, kRefusedName, kPassedOver };
  enum class Outcome : std::uint8_t {
    kStored,         // under the stored name Consider settled
    kRenamed,        // under the next free name (the rename policy); stored() names it
    kRefusedExists,  // the name holds an entry and the policy is refuse (or no name was free)
    kQuotaRefused,
    kBlobFailed,
  };

  // All three must outlive the store.
  FilePartStore(const FilePartTarget& target, const names::NamingRules& naming, QuotaAccount& quota)
      : target_(target), naming_(naming), quota_(quota) {}

  // Stage one, for a part with a client file name: `number` is its file-part number,
  // `raw_query` the request's query string, `files_listed` the files listed so far.
  Decision Consider(TextView client_name, std::int16_t number, TextView raw_query,
                    std::int32_t files_listed);
  // The stored name and path of the part Consider saw last; after Store, the name it was
  // stored under.
  const names::StoredName& stored() const { return stored_; }
  // After kRenamed: the name the part would have had, which was taken.
  const Text& taken_name() const { return taken_name_; }
  // The name Consider refused last (the client name as sent, the ServerName value, or the
  // name the request chose), else empty.
  const Text& refused_name() const { return refused_; }

  // Stage two, for a taken part. `owner` keeps `data` alive for a database client that
  // shares it. A BLOB store failure is left in *blob_failure. Under the replace policy a
  // read-only file at the stored path raises 75 before anything is written or charged; a
  // directory there is charged first (kQuotaRefused when the part does not fit) and, within
  // the quota, raises 75 with the charge taken back. Otherwise raises what the file system
  // raises, the working file then left for Abandon. A part refused by the quota, the
  // database or the conflict policy leaves the entry at the stored name where it was, and
  // the account as if it had not come.
  Outcome Store(std::span<const std::uint8_t> data, const std::shared_ptr<const void>& owner,
                std::optional<Failure>& blob_failure);

  // Stage two for a taken part whose bytes wait in the host's working file `working` (a
  // regular file of exactly `length` bytes in the upload directory, made by the host's
  // reservation, which the quota's measurement counted already: see CheckQuotaAtStart's
  // `own_reserved`). As Store, except that nothing is written: the working file is synced
  // (unless the file system's host chose otherwise) and renamed into place by the conflict
  // policy; in BLOB mode its bytes go to the database field mapped, not read into memory;
  // in BLOB-only mode it is removed once they are there. A refusal or a failure leaves the
  // working file where it is, whole, for the host to remove; Abandon never touches it.
  // Raises 53 when `working` is not a file of `length` bytes.
  Outcome StoreWorkingFile(const Text& working, std::int64_t length,
                           std::optional<Failure>& blob_failure);

  // The error path: closes the working file and removes it. Never raises.
  void Abandon();

  // Every file put under a stored name so far, in the order written (also one whose listing
  // failed afterwards).
  const std::vector<WrittenFile>& written() const { return written_; }

 private:
  const FilePartTarget& target_;
  const names::NamingRules& naming_;
  QuotaAccount& quota_;
  // The entry at the stored path, or nullopt; under the replace policy raises 75 for a
  // read-only file. The rename policy needs no look-up (nullopt) but for an empty name.
  std::optional<fs::Entry> LookUpStored(fs::FileSystem& fs) const;
  // The stored name looked up and the quota charged for `length` bytes (a file the replace
  // policy replaces credited first, its length left in *credited): an outcome when the part
  // ends there. `fs` is null when nothing goes to the disk.
  std::optional<Outcome> Admit(fs::FileSystem* fs, std::int64_t length, bool* taken,
                               std::int64_t* credited);
  // A directory at the stored path: kQuotaRefused, or raises 75.
  Outcome RefuseDirectory(std::int64_t length);
  // The bytes of the working file `working` into the BLOB store, mapped.
  bool StoreMappedInBlob(fs::FileSystem& fs, const Text& working,
                         std::optional<Failure>& blob_failure);
  void WriteWorkingFile(fs::FileSystem& fs, std::span<const std::uint8_t> data);
  // Moves the working file to its name by the policy; `taken`: the look-up found an entry.
  Outcome PutInPlace(fs::FileSystem& fs, bool taken);
  void ReplaceStored(fs::FileSystem& fs, bool taken);
  bool TakeNextFreeName(fs::FileSystem& fs);
  void Placed(const Text& kept);
  void RemoveWorkingFile();

  names::StoredName stored_;
  Text taken_name_;
  Text refused_;
  Text working_;  // the working file's path while there is one
  // The working file is the host's (StoreWorkingFile): never removed here, and recorded in
  // written() so that a rollback gives it its name back.
  bool host_working_ = false;
  fs::FileIdentity working_identity_;
  std::unique_ptr<fs::WritableFile> open_file_;
  std::vector<WrittenFile> written_;
};

}  // namespace kelvo::storage
