#include "storage/file_part_store.h"

namespace kelvo::storage {

FilePartStore::Decision FilePartStore::Consider(TextView client_name, std::int16_t number,
                                                TextView raw_query, std::int32_t files_listed) {
  stored_ = naming_.ResolveStoredName(client_name, number, raw_query, target_.upload_path);
  bool allowed = naming_.IsExtensionAllowed(client_name);
  if (!stored_.query_value.empty() && !naming_.IsExtensionAllowed(stored_.query_value)) {
    allowed = false;
  }
  if (!allowed || !naming_.IsSafeToStore(stored_)) {
    return Decision::kRefused;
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
  if (fs) {
    if (auto existing = fs->StatFile(stored_.path)) {
      quota_.CreditQuota(existing->size);
      fs->RemoveFile(stored_.path);
    }
  }
  if (!quota_.ChargeQuota(length)) {
    return Outcome::kQuotaRefused;
  }
  if (fs) {
    file_open_ = true;
    open_file_ = fs->OpenForWrite(stored_.path);
    open_file_->Write(data);
    open_file_->Close();
    open_file_.reset();
    file_open_ = false;
  }
  if (target_.BlobMode() && StoreInBlob(*target_.blob, data, owner, blob_failure) != kBlobStored) {
    if (fs && fs->StatFile(stored_.path)) {
      fs->RemoveFile(stored_.path);
    }
    quota_.CreditQuota(length);
    return Outcome::kBlobFailed;
  }
  return Outcome::kStored;
}

void FilePartStore::Abandon(bool keep_partial) {
  if (!file_open_) {
    return;
  }
  try {
    if (open_file_) {
      open_file_->Close();
    }
  } catch (const Failure&) {
    // The error path goes on whatever closing says.
  }
  open_file_.reset();
  file_open_ = false;
  if (!keep_partial && target_.fs) {
    try {
      if (target_.fs->StatFile(stored_.path)) {
        target_.fs->RemoveFile(stored_.path);
      }
    } catch (const Failure&) {
      // A partial file that cannot be deleted stays; the failure already recorded wins.
    }
  }
}

}  // namespace kelvo::storage
