#include "component/upload_run.h"

#include <new>
#include <optional>
#include <vector>

#include "multipart/boundary.h"
#include "platform/codepage/codepage.h"
#include "storage/directory.h"
#include "storage/rollback.h"

namespace kelvo::component {

UploadRun::UploadRun(UploadState& state, DispatchRef request)
    : s_(state), request_(std::move(request)), store_(target_, state.naming, state.quota) {}

std::int16_t UploadRun::Run() {
  try {
    return RunOrRaise();
  } catch (const Failure& f) {
    return ErrorPath(f);
  } catch (const std::bad_alloc&) {
    return ErrorPath(RuntimeFailure(err::kOutOfMemory));
  }
}

void UploadRun::ReadBody() {
  Dispatch& request = *request_;
  request.Get(u"TotalBytes");  // sizes the receive buffer
  Variant count = Variant::Long(request.Get(u"TotalBytes").ToLong());
  Variant bytes = request.Call(u"BinaryRead", {Variant::Ref(&count)});
  if (bytes.type() == VarType::kByteArray) {
    body_ = bytes.byte_array();
  } else if (bytes.type() == VarType::kArray) {
    // Another host may hand out an array of numbers; that costs one copy.
    std::vector<std::uint8_t> copy;
    copy.reserve(bytes.array().size());
    for (const auto& v : bytes.array()) {
      copy.push_back(static_cast<std::uint8_t>(v.ToInteger()));
    }
    body_ = ByteArray::Copy(copy);
  } else {
    RaiseRuntime(err::kTypeMismatch);
  }
}

std::int16_t UploadRun::RunOrRaise() {
  if (!request_) {
    RaiseRuntime(err::kObjectRequired);
  }
  if (request_->Get(u"TotalBytes").ToLong() == 0) {
    return kSuccess;
  }
  ReadBody();

  Text delimiter = multipart::DelimiterOf(ContentType());
  if (delimiter.empty()) {
    return kNoBoundary;
  }
  if (s_.BlobOnly()) {
    s_.quota.SwitchOff();
  } else {
    if (!s_.fs) {
      RaiseRuntime(err::kPathNotFound);
    }
    s_.upload_path = storage::EnsureDirectory(*s_.fs, s_.upload_path);
    if (s_.upload_path.empty()) {
      return kDirectoryUnusable;
    }
  }
  if (s_.quota.InForce()) {
    directory_lock_ = s_.fs->LockDirectory(s_.upload_path);
    if (!s_.quota.CheckQuotaAtStart(*s_.fs, s_.upload_path)) {
      return kQuotaExceeded;
    }
  }

  target_ = {.fs = s_.fs.get(),
             .upload_path = s_.upload_path,
             .blob_only = s_.BlobOnly(),
             .blob = &s_.blob};
  // A boundary error describes the content type as the request gives it then.
  multipart::PartReader reader(body_.bytes(), delimiter, [this] { return ContentType(); });
  Walk(reader);
  if (result_ != kSuccess && RollsBack()) {
    RemoveUploadedFiles();
  } else {
    KeepWrittenFiles();
  }
  return result_;
}

void UploadRun::Walk(multipart::PartReader& reader) {
  while (std::optional<multipart::Part> part = reader.Next()) {
    client_name_ = codepage::BytesToText(part->client_name);
    field_name_ = codepage::BytesToText(part->field_name);
    const Text& client_name = client_name_;
    const Text& field_name = field_name_;
    if (!client_name.empty()) {
      FilePart(*part, client_name, field_name, reader);
      continue;
    }
    // A plain field; a part with the file marker but no client name is passed over. Its
    // data is taken all the same: a delimiter too close fails the same for every part.
    std::optional<std::span<const std::uint8_t>> data = reader.TakeData();
    if (!part->file_marker && data) {
      auto item = std::make_shared<results::ClsFormItem>();
      item->name = field_name;
      item->set_value(codepage::BytesToText(*data));
      s_.Form().Add(item, field_name);
    }
  }
  if (reader.closed() && result_ == kUploadFailed) {
    result_ = kSuccess;
  }
}

void UploadRun::FilePart(const multipart::Part& part, const Text& client_name,
                         const Text& field_name, multipart::PartReader& reader) {
  using Decision = storage::FilePartStore::Decision;
  using Outcome = storage::FilePartStore::Outcome;
  // Only BLOB mode asks how many files are listed: the collection is made on first use.
  const std::int32_t listed = target_.BlobMode() ? s_.Files().Count() : 0;
  const Decision decision =
      store_.Consider(client_name, part.file_part_number, RawQueryString(), listed);
  if (decision == Decision::kRefused) {
    result_ = kExtensionRefused;
  }
  std::optional<std::span<const std::uint8_t>> data = reader.TakeData();
  if (decision != Decision::kTaken || !data) {
    return;
  }
  std::optional<Failure> blob_failure;
  switch (store_.Store(*data, body_.owner, blob_failure)) {
    case Outcome::kQuotaRefused:
      result_ = kQuotaExceeded;
      break;
    case Outcome::kBlobFailed:
      s_.error.Record(blob_failure);
      result_ = kBlobStoreFailed;
      break;
    case Outcome::kStored:
      ListStoredFile(static_cast<std::int64_t>(data->size()), client_name, field_name);
      break;
  }
}

void UploadRun::ListStoredFile(std::int64_t length, const Text& client_name,
                               const Text& field_name) {
  auto item = std::make_shared<results::ClsFileItem>();
  item->file_name = store_.stored().name;
  item->form_name = field_name;
  item->file_len = static_cast<std::int32_t>(length);
  item->cli_path = client_name;
  s_.Files().Add(item, field_name);
}

Text UploadRun::ContentType() {
  return request_->Get(u"ServerVariables", {Text(u"CONTENT_TYPE")}).ToText();
}

Text UploadRun::RawQueryString() {
  if (request_->Get(u"QueryString").ToText().empty()) {
    return Text();
  }
  return request_->Get(u"QueryString").ToText();
}

void UploadRun::RemoveUploadedFiles() {
  // The store knows every file it put in place, also one whose listing was refused, and
  // which file each replaced.
  const std::vector<storage::WrittenFile>& written = store_.written();
  std::vector<storage::WrittenFile> last_first(written.rbegin(), written.rend());
  storage::RemoveUploadedFiles(*s_.fs, last_first, s_.quota);
  results::ClsFile& files = s_.Files();
  while (files.Count() > 0) {
    files.Remove(Variant::Long(files.Count()));
  }
}

void UploadRun::KeepWrittenFiles() {
  if (s_.fs) {
    storage::KeepWrittenFiles(*s_.fs, store_.written());
  }
}

std::int16_t UploadRun::ErrorPath(const Failure& failure) {
  s_.error.Record(failure);
  result_ = kUploadFailed;
  store_.Abandon();
  if (failure.number() == err::kPathFileAccess) {
    result_ = kAccessDenied;
  }
  if (RollsBack() && s_.fs) {
    RemoveUploadedFiles();
  } else {
    KeepWrittenFiles();
  }
  return result_;
}

}  // namespace kelvo::component
