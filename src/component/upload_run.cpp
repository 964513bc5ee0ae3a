#include "component/upload_run.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "multipart/boundary.h"
#include "names/reserved_names.h"
#include "platform/codepage/codepage.h"
#include "storage/directory.h"
#include "storage/kept_copies.h"
#include "storage/rollback.h"

namespace kelvo::component {

namespace {

std::string AsBytes(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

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
  s_.outcomes.clear();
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
  if (std::optional<std::int16_t> refused = Prepare()) {
    return *refused;
  }
  // A boundary error describes the content type as the request gives it then.
  multipart::PartReader reader(body_.bytes(), delimiter, [this] { return ContentType(); });
  Walk(reader);
  End();
  return result_;
}

std::optional<std::int16_t> UploadRun::Prepare(bool needs_directory, std::int64_t own_reserved) {
  if (s_.BlobOnly()) {
    s_.quota.SwitchOff();
  }
  if (!s_.BlobOnly() || needs_directory) {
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
    if (!s_.quota.CheckQuotaAtStart(*s_.fs, s_.upload_path, own_reserved)) {
      return kQuotaExceeded;
    }
  }
  target_ = {.fs = s_.fs.get(),
             .upload_path = s_.upload_path,
             .blob_only = s_.BlobOnly(),
             .blob = &s_.blob,
             .rolls_back = RollsBack(),
             .directory_held = directory_lock_ != nullptr,
             .conflict = s_.conflict};
  return std::nullopt;
}

void UploadRun::End() {
  if (result_ != kSuccess && RollsBack()) {
    RemoveUploadedFiles();
  } else {
    SyncStoredNames();
    KeepWrittenFiles();
  }
}

std::int16_t UploadRun::RunFinished(const FinishedFile& file) {
  try {
    return FinishedOrRaise(file);
  } catch (const Failure& f) {
    return ErrorPath(f);
  } catch (const std::bad_alloc&) {
    return ErrorPath(RuntimeFailure(err::kOutOfMemory));
  }
}

std::int16_t UploadRun::FinishedOrRaise(const FinishedFile& file) {
  s_.outcomes.clear();
  const bool in_working_file = !file.working_file.empty();
  const std::int64_t length =
      in_working_file ? file.length : static_cast<std::int64_t>(file.data.size);
  BeginFilePart(file.file_part_number, codepage::TextToBytes(file.field_name),
                codepage::TextToBytes(file.client_name));
  s_.outcomes.back().size = length;
  // The working file was counted when it was reserved: its bytes become the stored file's.
  if (std::optional<std::int16_t> refused = PrepareFinished(in_working_file ? length : 0)) {
    return *refused;
  }
  if (in_working_file) {
    RequireWorkingFile(file.working_file);
  }
  // No walk to close: the file alone decides the status.
  result_ = kSuccess;
  stage_ = Stage::kNaming;
  if (ConsiderFilePart(file.client_name, file.file_part_number, file.raw_query) ==
      storage::FilePartStore::Decision::kTaken) {
    if (in_working_file) {
      StoreWorkingFile(file);
    } else {
      StoreFilePart(file.data.bytes(), file.data.owner, file.client_name, file.field_name);
    }
  }
  stage_ = Stage::kNone;
  End();
  return result_;
}

std::optional<std::int16_t> UploadRun::PrepareFinished(std::int64_t own_reserved) {
  // A failure while the directory is made ready is the store's, not the name's; the stage
  // stays the store's for the checks that follow.
  stage_ = Stage::kStoring;
  std::optional<std::int16_t> refused = Prepare(true, own_reserved);
  if (refused == kQuotaExceeded) {
    s_.outcomes.back().file->space_left = s_.quota.UserDiskSpaceLeft();
    Settle(Outcome::kRefusedQuota);
  } else if (refused) {
    Settle(Outcome::kStoreFailed);
  }
  return refused;
}

void UploadRun::RequireWorkingFile(const Text& working_file) const {
  const TextView dir(s_.upload_path);
  const TextView path(working_file);
  if (!path.starts_with(dir) ||
      !names::IsResumableFileName(codepage::TextToBytes(path.substr(dir.size())))) {
    RaiseRuntime(err::kBadFileName);
  }
}

std::int16_t UploadRun::ReserveFinished(const FinishedFile& file, Text& working_file) {
  working_file.clear();
  try {
    return ReserveOrRaise(file, working_file);
  } catch (const Failure& f) {
    return ReservationFailed(f);
  } catch (const std::bad_alloc&) {
    return ReservationFailed(RuntimeFailure(err::kOutOfMemory));
  }
}

std::int16_t UploadRun::ReserveOrRaise(const FinishedFile& file, Text& working_file) {
  s_.outcomes.clear();
  BeginFilePart(file.file_part_number, codepage::TextToBytes(file.field_name),
                codepage::TextToBytes(file.client_name));
  s_.outcomes.back().size = file.length;
  stage_ = Stage::kStoring;
  if (file.length < 0) {
    RaiseRuntime(err::kInvalidArgument);
  }
  // UploadedFileInfo lists a file's length in 32 bits.
  if (file.length > std::numeric_limits<std::int32_t>::max()) {
    RaiseRuntime(err::kOverflow);
  }
  if (std::optional<std::int16_t> refused = PrepareFinished(0)) {
    return *refused;
  }
  result_ = kSuccess;
  stage_ = Stage::kNaming;
  if (ConsiderFilePart(file.client_name, file.file_part_number, file.raw_query) !=
      storage::FilePartStore::Decision::kTaken) {
    return result_;
  }
  // The whole length must fit beside everything the directory holds now, a file the
  // stored name may replace later included: both stand there until the store.
  stage_ = Stage::kStoring;
  if (!s_.quota.ChargeQuota(file.length)) {
    s_.outcomes.back().file->space_left = s_.quota.space_left();
    Settle(Outcome::kRefusedQuota);
    return kQuotaExceeded;
  }
  // Made while the directory's lock is held (a quota in force), so the next reservation's
  // measurement counts it.
  Text path = s_.upload_path + names::NewResumableName();
  s_.fs->CreateReserved(path, static_cast<std::uint64_t>(file.length));
  working_file = std::move(path);
  // The file is not stored yet: its outcome stays kNotReached until StoreFinishedFile.
  stage_ = Stage::kNone;
  return kSuccess;
}

std::int16_t UploadRun::ReservationFailed(const Failure& failure) {
  s_.error.Record(failure);
  SettleFailure(failure);
  return failure.number() == err::kPathFileAccess ? kAccessDenied : kUploadFailed;
}

void UploadRun::SyncStoredNames() {
  // Once per call, after the last rename and before the answer: a file the answer calls
  // stored keeps its name through a power loss. A failure here takes the error path while
  // the replaced files are still kept, so the rollback can put them back.
  if (!store_.written().empty() && s_.fs && s_.fs->durability() == fs::Durability::kSynced) {
    s_.fs->SyncDirectory(s_.upload_path);
  }
}

void UploadRun::Walk(multipart::PartReader& reader) {
  while (std::optional<multipart::Part> part = reader.Next()) {
    // One character per byte: the client name is empty exactly when its bytes are.
    if (!part->client_name.empty()) {
      client_name_ = codepage::BytesToText(part->client_name);
      field_name_ = codepage::BytesToText(part->field_name);
      FilePart(*part, client_name_, field_name_, reader);
      stage_ = Stage::kNone;
      continue;
    }
    // A plain field; a part with the file marker but no client name is passed over. Its
    // data is taken all the same: a delimiter too close fails the same for every part.
    std::optional<std::span<const std::uint8_t>> data = reader.TakeData();
    if (part->file_marker) {
      continue;
    }
    RecordField(data);
    if (data) {
      s_.Form().AddField(body_, part->field_name, *data);
    }
  }
  if (reader.closed() && result_ == kUploadFailed) {
    result_ = kSuccess;
  }
}

void UploadRun::FilePart(const multipart::Part& part, const Text& client_name,
                         const Text& field_name, multipart::PartReader& reader) {
  using Decision = storage::FilePartStore::Decision;
  BeginFilePart(part.file_part_number, AsBytes(part.field_name), AsBytes(part.client_name));
  const Decision decision = ConsiderFilePart(client_name, part.file_part_number, RawQueryString());
  stage_ = Stage::kData;
  std::optional<std::span<const std::uint8_t>> data = reader.TakeData();
  if (data) {
    s_.outcomes.back().size = static_cast<std::int64_t>(data->size());
  }
  if (decision != Decision::kTaken) {
    return;
  }
  if (!data) {
    Settle(Outcome::kCutOff);
    return;
  }
  StoreFilePart(*data, body_.owner, client_name, field_name);
}

storage::FilePartStore::Decision UploadRun::ConsiderFilePart(const Text& client_name,
                                                             std::int16_t number,
                                                             const Text& raw_query) {
  using Decision = storage::FilePartStore::Decision;
  // Only BLOB mode asks how many files are listed: the collection is made on first use.
  const std::int32_t listed = target_.BlobMode() ? s_.Files().Count() : 0;
  const Decision decision = store_.Consider(client_name, number, raw_query, listed);
  s_.outcomes.back().file->stored_name = store_.stored().name;
  switch (decision) {
    case Decision::kRefusedExtension:
    case Decision::kRefusedName:
      result_ = kExtensionRefused;
      s_.outcomes.back().file->asked_name = store_.refused_name();
      Settle(decision == Decision::kRefusedName ? Outcome::kRefusedName
                                                : Outcome::kRefusedExtension);
      break;
    case Decision::kPassedOver:
      Settle(Outcome::kPassedOver);
      break;
    case Decision::kTaken:
      break;
  }
  return decision;
}

void UploadRun::StoreFilePart(std::span<const std::uint8_t> data,
                              const std::shared_ptr<const void>& owner, const Text& client_name,
                              const Text& field_name) {
  stage_ = Stage::kStoring;
  std::optional<Failure> blob_failure;
  const storage::FilePartStore::Outcome outcome = store_.Store(data, owner, blob_failure);
  SettleStore(outcome, static_cast<std::int64_t>(data.size()), blob_failure, client_name,
              field_name);
}

void UploadRun::StoreWorkingFile(const FinishedFile& file) {
  stage_ = Stage::kStoring;
  std::optional<Failure> blob_failure;
  const storage::FilePartStore::Outcome outcome =
      store_.StoreWorkingFile(file.working_file, file.length, blob_failure);
  SettleStore(outcome, file.length, blob_failure, file.client_name, file.field_name);
}

void UploadRun::SettleStore(storage::FilePartStore::Outcome outcome, std::int64_t length,
                            const std::optional<Failure>& blob_failure, const Text& client_name,
                            const Text& field_name) {
  using StoreOutcome = storage::FilePartStore::Outcome;
  switch (outcome) {
    case StoreOutcome::kQuotaRefused:
      result_ = kQuotaExceeded;
      s_.outcomes.back().file->space_left = s_.quota.space_left();
      Settle(Outcome::kRefusedQuota);
      break;
    case StoreOutcome::kBlobFailed:
      s_.error.Record(blob_failure);
      result_ = kBlobStoreFailed;
      if (blob_failure) {
        s_.outcomes.back().file->error_number = blob_failure->number();
        s_.outcomes.back().file->error_description = blob_failure->description();
      }
      Settle(Outcome::kStoreFailed);
      break;
    case StoreOutcome::kRefusedExists:
      result_ = kExtensionRefused;  // refused by a name rule, as a reserved or unsafe name is
      Settle(Outcome::kRefusedExists);
      break;
    case StoreOutcome::kStored:
    case StoreOutcome::kRenamed:
      stage_ = Stage::kListing;
      ListStoredFile(length, client_name, field_name);
      SettleStored(length);
      break;
  }
}

void UploadRun::RecordField(const std::optional<std::span<const std::uint8_t>>& data) {
  if (!data) {
    s_.outcomes.push_back({.outcome = Outcome::kCutOff});
    return;
  }
  const auto length = static_cast<std::int64_t>(data->size());
  if (!s_.outcomes.empty() && s_.outcomes.back().outcome == Outcome::kField) {
    ++s_.outcomes.back().count;
    s_.outcomes.back().size += length;
    return;
  }
  s_.outcomes.push_back({.outcome = Outcome::kField, .size = length});
}

void UploadRun::BeginFilePart(std::int16_t number, std::string field_name,
                              std::string client_name) {
  stage_ = Stage::kNaming;
  auto file = std::make_unique<FilePartRecord>();
  file->field_name = std::move(field_name);
  file->client_name = std::move(client_name);
  s_.outcomes.push_back(
      {.outcome = Outcome::kNotReached, .file_part_number = number, .file = std::move(file)});
}

void UploadRun::Settle(Outcome outcome) {
  s_.outcomes.back().outcome = outcome;
  stage_ = Stage::kNone;
}

void UploadRun::SettleStored(std::int64_t length) {
  PartOutcome& o = s_.outcomes.back();
  o.size = length;
  FilePartRecord& file = *o.file;
  file.stored_name = store_.stored().name;
  // The conflict policy's next free name: the name it would have had was taken.
  if (!store_.taken_name().empty()) {
    file.asked_name = store_.taken_name();
    Settle(Outcome::kRenamed);
    return;
  }
  // A ServerName value that CleanServerName refused leaves the client's own name.
  if (!store_.stored().refused_query_value.empty()) {
    file.asked_name = store_.stored().refused_query_value;
    Settle(Outcome::kRenamed);
    return;
  }
  Settle(Outcome::kStored);
}

void UploadRun::SettleFailure(const Failure& failure) {
  if (stage_ == Stage::kNone || s_.outcomes.empty() || !s_.outcomes.back().file) {
    return;
  }
  PartOutcome& o = s_.outcomes.back();
  o.file->error_number = failure.number();
  o.file->error_description = failure.description();
  o.ended_call = true;
  switch (stage_) {
    case Stage::kNaming:
      o.outcome = Outcome::kRefusedName;
      break;
    case Stage::kData:
      o.outcome = Outcome::kCutOff;
      break;
    case Stage::kListing:
      o.outcome =
          failure.number() == err::kKeyExists ? Outcome::kRepeatedField : Outcome::kStoreFailed;
      break;
    case Stage::kStoring:
    case Stage::kNone:
      o.outcome = Outcome::kStoreFailed;
      break;
  }
  stage_ = Stage::kNone;
}

void UploadRun::ListStoredFile(std::int64_t length, const Text& client_name,
                               const Text& field_name) {
  auto item = std::make_shared<results::ClsFileItem>();
  item->file_name = store_.stored().name;
  item->form_name = field_name;
  item->file_len = static_cast<std::int32_t>(length);
  item->cli_path = client_name;
  s_.Files().Add(item, field_name);
  if (!target_.blob_only && !store_.written().empty()) {
    listed_.emplace_back(item, store_.written().size() - 1);
  }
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
  // which file each replaced; earlier calls' files go too while the list names them.
  const std::vector<storage::WrittenFile>& written = store_.written();
  std::vector<storage::WrittenFile> last_first(written.rbegin(), written.rend());
  results::ClsFile& files = s_.Files();
  std::unordered_set<const results::ClsFileItem*> still_listed;
  for (std::int32_t i = 1; i <= files.Count(); ++i) {
    still_listed.insert(files.At(i).get());
  }
  for (auto it = s_.earlier_files.rbegin(); it != s_.earlier_files.rend(); ++it) {
    if (still_listed.contains(it->entry.get())) {
      last_first.push_back(it->file);
    }
  }
  s_.earlier_files.clear();
  {
    const std::unique_ptr<fs::DirectoryLock> turn = TakeTurn(!last_first.empty());
    storage::RemoveUploadedFiles(*s_.fs, last_first, s_.quota);
  }
  while (files.Count() > 0) {
    files.Remove(Variant::Long(files.Count()));
  }
  for (PartOutcome& o : s_.outcomes) {
    if (o.outcome == Outcome::kStored || o.outcome == Outcome::kRenamed) {
      o.outcome = Outcome::kTakenBack;
    }
  }
}

void UploadRun::KeepWrittenFiles() {
  if (!s_.fs) {
    return;
  }
  const std::vector<storage::WrittenFile>& written = store_.written();
  const bool kept_any =
      std::ranges::any_of(written, [](const auto& file) { return !file.kept.empty(); });
  {
    const std::unique_ptr<fs::DirectoryLock> turn = TakeTurn(kept_any);
    storage::KeepWrittenFiles(*s_.fs, written);
  }
  for (const auto& [entry, position] : listed_) {
    storage::WrittenFile file = written[position];
    file.kept.clear();
    file.working.clear();  // the host's working file is gone for good once stored
    s_.earlier_files.push_back({entry, std::move(file)});
  }
}

std::unique_ptr<fs::DirectoryLock> UploadRun::TakeTurn(bool needed) {
  if (!needed || directory_lock_) {
    return nullptr;
  }
  try {
    return storage::TakeDirectoryTurn(*s_.fs, s_.upload_path, false);
  } catch (const Failure&) {
    // The end of the upload is done all the same: better out of turn than not at all.
    return nullptr;
  }
}

std::int16_t UploadRun::ErrorPath(const Failure& failure) {
  s_.error.Record(failure);
  SettleFailure(failure);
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
