// The two stages of a file part: at its headers (stored name, extension test, BLOB-mode
// pass-over) and at its data (replace, charge, write, store, list).
#include "component/status.h"
#include "parse/upload_run.h"
#include "storage/blob_store.h"

namespace kelvo::parse {

Text UploadRun::RawQueryString() {
  if (request_->Get(u"QueryString").ToText().empty()) {
    return Text();
  }
  return request_->Get(u"QueryString").ToText();
}

// Expects Walk to have cleared store_: both early returns leave it false, so the part's data is
// skipped. A refusal outlasts later good parts, since at the closing delimiter Walk turns only
// kUploadFailed into success.
void UploadRun::StageOne() {
  stored_ = s_.naming.ResolveStoredName(client_name_, file_part_number_, RawQueryString(),
                                        s_.upload_path);
  bool allowed = s_.naming.IsExtensionAllowed(client_name_);
  // A non-empty query_value must pass the same test as the client's name; either one failing
  // refuses the part.
  if (!stored_.query_value.empty() && !s_.naming.IsExtensionAllowed(stored_.query_value)) {
    allowed = false;
  }
  if (!allowed || !s_.naming.IsSafeToStore(stored_)) {
    result_ = component::kExtensionRefused;
    return;
  }
  if (s_.BlobMode() && s_.Files().Count() >= 1) {
    return;
  }
  store_ = true;
}

void UploadRun::StageTwo(std::span<const std::uint8_t> data) {
  const auto length = static_cast<std::int64_t>(data.size());
  if (!s_.BlobOnly()) {
    if (auto existing = s_.fs->StatFile(stored_.path)) {
      // Credited before the charge below, so the new data is not charged on top of the file it
      // replaces.
      s_.quota.CreditQuota(existing->size);
      s_.fs->RemoveFile(stored_.path);
    }
  }
  if (!s_.quota.ChargeQuota(length)) {
    result_ = component::kQuotaExceeded;
    store_ = false;
    return;
  }
  if (!s_.BlobOnly()) {
    // Set before the open, so that a throw while opening, writing or closing makes ErrorPath drop
    // the handle and, unless the failure is kPathFileAccess, delete the partial file.
    file_open_ = true;
    open_file_ = s_.fs->OpenForWrite(stored_.path);
    open_file_->Write(data);
    open_file_->Close();
    open_file_.reset();
    file_open_ = false;
  }
  if (s_.BlobMode()) {
    if (storage::StoreInBlob(s_.blob, data, body_.owner, s_.error) != storage::kBlobStored) {
      result_ = component::kBlobStoreFailed;
      if (!s_.BlobOnly() && s_.fs->StatFile(stored_.path)) {
        s_.fs->RemoveFile(stored_.path);
      }
      // Undoes the charge made above, as nothing of this part is kept.
      s_.quota.CreditQuota(length);
      store_ = false;
      return;
    }
  }
  auto item = std::make_shared<results::ClsFileItem>();
  item->file_name = stored_.name;
  item->form_name = field_name_;
  item->file_len = static_cast<std::int32_t>(length);
  item->cli_path = client_name_;
  s_.Files().Add(item, field_name_);
  store_ = false;
}

}  // namespace kelvo::parse
