#include "storage/file_part_store.h"

#include "names/reserved_names.h"
#include "storage/kept_copies.h"

namespace kelvo::storage {

namespace {

// Gives the file at `stored` the second name `kept`; false when no file is there. A link
// can fail as "not found" while the name holds a file: when another upload renames its file
// over the name between the link's lookup and the link itself, the file looked up has just
// lost its last name. Then the name is linked again, as it stands now.
bool KeepReplacedFile(fs::FileSystem& fs, const Text& stored, const Text& kept) {
  constexpr int kTries = 64;
  for (int attempt = 1;; ++attempt) {
    try {
      fs.LinkFile(stored, kept);
      return true;
    } catch (const Failure& f) {
      // Only a name that really holds no file may be replaced without keeping what it holds.
      if (f.number() != err::kFileNotFound || attempt == kTries) {
        throw;
      }
      if (!fs.StatFile(stored)) {
        return false;
      }
    }
  }
}

}  // namespace

FilePartStore::Decision FilePartStore::Consider(TextView client_name, std::int16_t number,
                                                TextView raw_query, std::int32_t files_listed) {
  refused_.clear();
  stored_ = naming_.ResolveStoredName(client_name, number, raw_query, target_.upload_path);
  if (!naming_.IsExtensionAllowed(client_name)) {
    refused_ = client_name;
    return Decision::kRefusedExtension;
  }
  if (!stored_.query_value.empty() && !naming_.IsExtensionAllowed(stored_.query_value)) {
    refused_ = stored_.query_value;
    return Decision::kRefusedExtension;
  }
  if (!naming_.IsSafeToStore(stored_)) {
    refused_ = stored_.requested;
    return Decision::kRefusedName;
  }
  if (target_.BlobMode() && files_listed >= 1) {
    return Decision::kPassedOver;
  }
  return Decision::kTaken;
}

FilePartStore::Outcome FilePartStore::Store(std::span<const std::uint8_t> data,
                                            const std::shared_ptr<const void>& owner,
                                            std::optional<Failure>& blob_failure) {
  const auto length = static_cast<std::int64_t>(data.size());
  fs::FileSystem* fs = target_.blob_only ? nullptr : target_.fs;
  std::optional<fs::Entry> existing;
  if (fs) {
    existing = Replaceable(*fs);
    if (!existing && fs->DirectoryExists(stored_.path)) {
      return RefuseDirectory(length);
    }
  }
  const std::int64_t credited = existing ? existing->size : 0;
  quota_.CreditQuota(credited);
  if (!quota_.ChargeQuota(length)) {
    quota_.TakeBackCredit(credited);
    return Outcome::kQuotaRefused;
  }
  if (fs) {
    WriteWorkingFile(*fs, data);
  }
  if (target_.BlobMode() && StoreInBlob(*target_.blob, data, owner, blob_failure) != kBlobStored) {
    RemoveWorkingFile();
    quota_.CreditQuota(length);
    quota_.TakeBackCredit(credited);
    return Outcome::kBlobFailed;
  }
  if (fs) {
    PutInPlace(*fs);
  }
  return Outcome::kStored;
}

std::optional<fs::Entry> FilePartStore::Replaceable(fs::FileSystem& fs) const {
  // Checked before the rename, which would replace a read-only file; before the credit too,
  // so the old file's charge stays (deleting it is what would fail first).
  std::optional<fs::Entry> existing = fs.StatFile(stored_.path);
  if (existing && (existing->attributes & fs::kReadOnly) != 0) {
    RaiseRuntime(err::kPathFileAccess);
  }
  return existing;
}

FilePartStore::Outcome FilePartStore::RefuseDirectory(std::int64_t length) {
  // A directory has nothing to credit or delete, so the charge comes first: over the quota
  // the part is refused like any other; within it the directory cannot be written, and
  // the charge is taken back, for nothing was.
  if (!quota_.ChargeQuota(length)) {
    return Outcome::kQuotaRefused;
  }
  quota_.CreditQuota(length);
  RaiseRuntime(err::kPathFileAccess);
}

void FilePartStore::WriteWorkingFile(fs::FileSystem& fs, std::span<const std::uint8_t> data) {
  working_ = target_.upload_path + names::NewReservedName();
  open_file_ = fs.OpenForWrite(working_);
  open_file_->Write(data);
  open_file_->Close();
  open_file_.reset();
  std::optional<fs::FileIdentity> identity = fs.IdentityOf(working_);
  if (!identity) {
    RaiseRuntime(err::kFileNotFound);  // taken away under our hands
  }
  working_identity_ = *identity;
}

void FilePartStore::PutInPlace(fs::FileSystem& fs) {
  // The file the stored name holds now gets a second name first, so that a rollback can put
  // it back; the stored name itself never goes missing. Replacements and rollbacks in the
  // directory take turns (kept_copies.h).
  const std::unique_ptr<fs::DirectoryLock> turn =
      TakeDirectoryTurn(fs, target_.upload_path, target_.directory_held);
  Text kept = FreeKeptCopyPath(fs, target_.upload_path, working_identity_, target_.rolls_back);
  if (!KeepReplacedFile(fs, stored_.path, kept)) {
    kept.clear();
  }
  try {
    fs.RenameReplacing(working_, stored_.path);
  } catch (const Failure&) {
    if (!kept.empty()) {
      try {
        fs.RemoveFile(kept);
      } catch (const Failure&) {
        // A second name left over is a reserved file, swept with the others.
      }
    }
    throw;
  }
  working_.clear();
  written_.push_back({.path = stored_.path, .identity = working_identity_, .kept = kept});
}

void FilePartStore::RemoveWorkingFile() {
  if (working_.empty() || !target_.fs) {
    return;
  }
  try {
    target_.fs->RemoveFile(working_);
  } catch (const Failure&) {
    // A working file that cannot be deleted stays under its reserved name.
  }
  working_.clear();
}

void FilePartStore::Abandon() {
  try {
    if (open_file_) {
      open_file_->Close();
    }
  } catch (const Failure&) {
    // The error path goes on whatever closing says.
  }
  open_file_.reset();
  RemoveWorkingFile();
}

}  // namespace kelvo::storage
