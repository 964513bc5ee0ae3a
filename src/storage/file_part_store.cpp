#include "storage/file_part_store.h"

#include "names/reserved_names.h"
#include "storage/kept_copies.h"
#include "storage/numbered_name.h"

namespace kelvo::storage {

namespace {

// How often a replacement meets a name that changes under its hands (another upload's file
// renamed there, or the file there deleted) before it gives up with 75.
constexpr int kReplaceTries = 64;
// The highest number the rename policy tries before it refuses the part.
constexpr std::int32_t kMaxNumber = 9999;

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
  host_working_ = false;
  bool taken = false;
  std::int64_t credited = 0;
  if (std::optional<Outcome> ended = Admit(fs, length, &taken, &credited)) {
    return *ended;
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
  if (!fs) {
    return Outcome::kStored;
  }
  const Outcome placed = PutInPlace(*fs, taken);
  if (placed == Outcome::kRefusedExists) {
    quota_.CreditQuota(length);
  }
  return placed;
}

FilePartStore::Outcome FilePartStore::StoreWorkingFile(const Text& working, std::int64_t length,
                                                       std::optional<Failure>& blob_failure) {
  fs::FileSystem& disk = *target_.fs;
  std::optional<fs::Entry> source = disk.LookUp(working);
  if (!source || (source->attributes & fs::kDirectory) != 0 || source->size != length) {
    RaiseRuntime(err::kFileNotFound);
  }
  fs::FileSystem* fs = target_.blob_only ? nullptr : &disk;
  bool taken = false;
  std::int64_t credited = 0;
  if (std::optional<Outcome> ended = Admit(fs, length, &taken, &credited)) {
    return *ended;
  }
  if (fs && fs->durability() == fs::Durability::kSynced) {
    // Synced before the rename, as a written working file is: the stored name never holds
    // a file whose data a power loss could take.
    std::unique_ptr<fs::UpdatableFile> file = fs->OpenForUpdate(working);
    file->Sync();
    file->Close();
  }
  if (target_.BlobMode() && !StoreMappedInBlob(disk, working, blob_failure)) {
    quota_.CreditQuota(length);
    quota_.TakeBackCredit(credited);
    return Outcome::kBlobFailed;
  }
  if (!fs) {
    try {
      disk.RemoveFile(working);
    } catch (const Failure&) {
      // The bytes are in the database; a working file that cannot go is the host's to sweep.
    }
    return Outcome::kStored;
  }
  const std::optional<fs::FileIdentity> identity = fs->IdentityOf(working);
  if (!identity) {
    RaiseRuntime(err::kFileNotFound);
  }
  working_identity_ = *identity;
  working_ = working;
  host_working_ = true;
  const Outcome placed = PutInPlace(*fs, taken);
  if (placed == Outcome::kRefusedExists) {
    quota_.CreditQuota(length);
  }
  working_.clear();
  return placed;
}

std::optional<FilePartStore::Outcome> FilePartStore::Admit(fs::FileSystem* fs, std::int64_t length,
                                                           bool* taken, std::int64_t* credited) {
  taken_name_.clear();
  std::optional<fs::Entry> existing;
  if (fs) {
    existing = LookUpStored(*fs);
    if (existing && target_.conflict == ConflictPolicy::kRefuse) {
      return Outcome::kRefusedExists;
    }
    if (existing && (existing->attributes & fs::kDirectory) != 0) {
      return RefuseDirectory(length);
    }
  }
  // Only the replace policy gets this far with an entry at the name: a file it replaces.
  *taken = existing.has_value();
  *credited = existing ? existing->size : 0;
  quota_.CreditQuota(*credited);
  if (!quota_.ChargeQuota(length)) {
    quota_.TakeBackCredit(*credited);
    return Outcome::kQuotaRefused;
  }
  return std::nullopt;
}

bool FilePartStore::StoreMappedInBlob(fs::FileSystem& fs, const Text& working,
                                      std::optional<Failure>& blob_failure) {
  // The mapping lives as long as the database client holds the array.
  const ByteArray mapped = fs.MapForRead(working);
  return StoreInBlob(*target_.blob, mapped.bytes(), mapped.owner, blob_failure) == kBlobStored;
}

std::optional<fs::Entry> FilePartStore::LookUpStored(fs::FileSystem& fs) const {
  // Every name the rename policy takes is taken by a rename that replaces nothing; only an
  // empty name, which is the upload directory itself, has no next name to go to.
  if (target_.conflict == ConflictPolicy::kRename && !stored_.name.empty()) {
    return std::nullopt;
  }
  std::optional<fs::Entry> entry = fs.LookUp(stored_.path);
  // Checked before the rename, which would replace a read-only file; before the credit too,
  // so the old file's charge stays (deleting it is what would fail first).
  if (entry && target_.conflict == ConflictPolicy::kReplace &&
      (entry->attributes & fs::kDirectory) == 0 && (entry->attributes & fs::kReadOnly) != 0) {
    RaiseRuntime(err::kPathFileAccess);
  }
  return entry;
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
  Text working = target_.upload_path + names::NewReservedName();
  open_file_ = fs.OpenForWrite(working);
  working_ = std::move(working);  // only a file this upload made is ever taken away
  open_file_->Write(data);
  // Synced before the rename: the stored name never holds a file whose data a power loss
  // could take.
  if (fs.durability() == fs::Durability::kSynced) {
    open_file_->Sync();
  }
  working_identity_ = open_file_->Identity();
  open_file_->Close();
  open_file_.reset();
}

FilePartStore::Outcome FilePartStore::PutInPlace(fs::FileSystem& fs, bool taken) {
  if (target_.conflict == ConflictPolicy::kReplace) {
    ReplaceStored(fs, taken);
    return Outcome::kStored;
  }
  if (fs.RenameNoReplace(working_, stored_.path)) {
    Placed(Text());
    return Outcome::kStored;
  }
  if (target_.conflict == ConflictPolicy::kRename && TakeNextFreeName(fs)) {
    return Outcome::kRenamed;
  }
  RemoveWorkingFile();
  return Outcome::kRefusedExists;
}

void FilePartStore::ReplaceStored(fs::FileSystem& fs, bool taken) {
  for (int attempt = 1; attempt <= kReplaceTries; ++attempt) {
    // A name that held nothing is taken without replacing: a file that arrived there since
    // the look-up is replaced only as a file found there is, kept for the rollback.
    if (!taken && fs.RenameNoReplace(working_, stored_.path)) {
      Placed(Text());
      return;
    }
    // The file the stored name holds gets a second name first, so that a rollback can put
    // it back; the stored name itself never goes missing. Replacements and rollbacks in the
    // directory take turns (kept_copies.h); a name taken whole above needs no turn, for it
    // replaces nothing.
    const std::unique_ptr<fs::DirectoryLock> turn =
        TakeDirectoryTurn(fs, target_.upload_path, target_.directory_held);
    Text kept = FreeKeptCopyPath(fs, target_.upload_path, working_identity_, target_.rolls_back);
    try {
      fs.LinkFile(stored_.path, kept);
    } catch (const Failure& f) {
      if (f.number() != err::kFileNotFound) {
        throw;
      }
      taken = false;  // gone since, or just renamed over: look again by taking the name
      continue;
    }
    try {
      fs.RenameReplacing(working_, stored_.path);
    } catch (const Failure&) {
      try {
        fs.RemoveFile(kept);
      } catch (const Failure&) {
        // A second name left over is a reserved file, swept with the others.
      }
      throw;
    }
    Placed(kept);
    return;
  }
  RaiseRuntime(err::kPathFileAccess);
}

bool FilePartStore::TakeNextFreeName(fs::FileSystem& fs) {
  for (std::int32_t n = 1; n <= kMaxNumber; ++n) {
    Text name = NumberedName(stored_.name, n);
    Text path = target_.upload_path + name;
    if (fs.RenameNoReplace(working_, path)) {
      taken_name_ = stored_.name;
      stored_.name = std::move(name);
      stored_.path = std::move(path);
      Placed(Text());
      return true;
    }
  }
  return false;
}

void FilePartStore::Placed(const Text& kept) {
  written_.push_back({.path = stored_.path,
                      .identity = working_identity_,
                      .kept = kept,
                      .working = host_working_ ? working_ : Text()});
  working_.clear();
}

void FilePartStore::RemoveWorkingFile() {
  if (host_working_) {
    working_.clear();  // the host's, never ours to take away
    return;
  }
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
