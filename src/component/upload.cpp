/*
 * Carries a page's late-bound calls to the upload's settings, results and work. InvokeMember
 * handles the methods by identifier and passes property reads and writes on to GetProperty and
 * PutProperty, which work on the shared UploadState. Upload, StoreFinishedFile and
 * ReserveFinishedFile calls build a fresh UploadRun over that state, so settings and listed files
 * carry over between calls while a run's own progress does not. OnStartPage must come before
 * Upload, whose run takes the error path without a bound request.
 */
#include "component/upload.h"

#include <optional>
#include <utility>

#include "component/upload_members.h"
#include "component/upload_run.h"
#include "storage/delete_methods.h"

namespace kelvo::component {

using namespace upload_id;

Upload::Upload(std::shared_ptr<fs::FileSystem> fs) { state_.fs = std::move(fs); }

// Lets go of the collections first, then the request, then the context it came from. Left to the
// members' own destruction, state_ would outlast both page references.
Upload::~Upload() {
  state_.ReleaseCollections();
  request_.reset();
  context_.reset();
}

void Upload::OnStartPage(const Variant& context) {
  DispatchRef ctx = context.ToObject();
  DispatchRef request = ctx->Get(u"Request").ToObject();
  // Both lookups come before either member is set, so a failure raised by one of them leaves the
  // earlier binding whole.
  context_ = std::move(ctx);
  request_ = std::move(request);
}

void Upload::OnEndPage() {
  request_.reset();
  context_.reset();
}

Variant Upload::GetProperty(DispId id) {
  auto& s = state_;
  switch (id) {
    case kUserDiskQuota:
      return Variant::Money(s.quota.user_disk_quota());
    case kRejectEmptyExtension:
      return Variant::BooleanRaw(s.naming.reject_empty_extension);
    case kSaveFileWithPrefix:
      return Variant(s.naming.prefix);
    case kSaveFileWithSuffix:
      return Variant(s.naming.suffix);
    case kUpLoadPath:
      return Variant(s.upload_path);
    case kGetLastErrNum:
      return Variant::Long(s.error.number);
    case kGetLastErrSource:
      return Variant(s.error.source);
    case kGetLastErrDescription:
      return Variant(s.error.description);
    case kUploadedFileInfo:
      return Variant(DispatchRef(s.FilesRef()));
    case kForm:
      return Variant(DispatchRef(s.FormRef()));
    case kUserDiskSpaceLeft:
      return Variant::Money(s.quota.UserDiskSpaceLeft());
    case kNumOfUploadedFiles:
      // The count is 32 bits wide and the property 16, so the Variant's own conversion, not a bare
      // cast, decides about a count above 32767.
      return Variant::Integer(Variant::Long(s.Files().Count()).ToInteger());
    case kBLOBSQL:
      return Variant(s.blob.blob_sql);
    case kConnectionString:
      return Variant(s.blob.connection_string);
    case kBLOBFieldName:
      return Variant(s.blob.blob_field_name);
    case kLoadintoBLOBOnly:
      return Variant::BooleanRaw(s.load_into_blob_only);
    case kUploadedFileName:
      // The collection counts from 1, and the check keeps At(1) off an empty one. The first entry
      // may come from an earlier Upload call.
      return Variant(s.Files().Count() > 0 ? s.Files().At(1)->file_name : Text());
    case kUploadedFileLen:
      return Variant::Long(s.Files().Count() > 0 ? s.Files().At(1)->file_len : 0);
    default:
      RaiseRuntime(err::kNotSupported);
  }
}

// Reads the value with typed accessors, so it relies on the value already having the type that the
// interface table declares for the property.
void Upload::PutProperty(DispId id, const Variant& value) {
  auto& s = state_;
  switch (id) {
    case kUserDiskQuota:
      s.quota.PutUserDiskQuota(value.currency());
      break;
    case kRejectEmptyExtension:
      s.naming.reject_empty_extension = value.boolean();
      break;
    case kRemoveUploadedFilesOnError:
      s.remove_on_error = value.boolean();
      break;
    case kSaveFileWithPrefix:
      s.naming.prefix = value.text();
      break;
    case kSaveFileWithSuffix:
      s.naming.suffix = value.text();
      break;
    case kUpLoadPath:
      // The empty text keeps the previous value; any other gets its trailing backslash.
      if (!value.text().empty()) {
        s.upload_path = value.text();
        // File names are appended straight to this path: D:\in becomes D:\in\, and a value that
        // already ends in a backslash stays as given.
        if (s.upload_path.back() != u'\\') {
          s.upload_path += u'\\';
        }
      }
      break;
    case kBLOBSQL:
      s.blob.blob_sql = value.text();
      break;
    case kConnectionString:
      s.blob.connection_string = value.text();
      break;
    case kBLOBFieldName:
      s.blob.blob_field_name = value.text();
      break;
    case kLoadintoBLOBOnly:
      s.load_into_blob_only = value.boolean();
      break;
    default:
      RaiseRuntime(err::kNotSupported);
  }
}

// The run takes the query string from `file`, not from the request, which is why request_ may be
// empty here.
std::int16_t Upload::StoreFinishedFile(const FinishedFile& file) {
  UploadRun run(state_, request_);
  return run.RunFinished(file);
}

std::int16_t Upload::ReserveFinishedFile(const FinishedFile& file, Text& working_file) {
  UploadRun run(state_, request_);
  return run.ReserveFinished(file, working_file);
}

std::int16_t Upload::Recorded(DeleteMethod method, const Text& path) {
  std::optional<Failure> failure;
  const std::int16_t status = method(*state_.fs, path, failure);
  state_.error.Record(failure);
  return status;
}

Variant Upload::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  switch (member.id) {
    case kOnStartPage:
      OnStartPage(args[0]);
      return {};
    case kOnEndPage:
      OnEndPage();
      return {};
    case kUpload: {
      UploadRun run(state_, request_);
      return Variant::Integer(run.Run());
    }
    case kFileExtensionList:
      // The variable argument list arrives gathered into one array in args[0].
      state_.naming.SetExtensionList(args[0].array());
      return {};
    case kSaveUploadedFilesAs:
      state_.naming.SetSavedNames(args[0].array());
      return {};
    case kDeleteFile:
      // This failure is raised to the caller and does not enter the error record, unlike one that
      // the delete method reports.
      if (!state_.fs) {
        RaiseRuntime(err::kPathNotFound);
      }
      return Variant::Integer(Recorded(storage::DeleteFileMember, args[0].text()));
    case kDeleteDir:
      if (!state_.fs) {
        RaiseRuntime(err::kPathNotFound);
      }
      return Variant::Integer(Recorded(storage::DeleteDirMember, args[0].text()));
    default:
      break;
  }
  // A property's read and write share one identifier, so only the kind tells them apart; whatever
  // is not a read is taken as a write, with the new value as the last argument.
  if (member.kind == kInvokeGet) {
    return GetProperty(member.id);
  }
  PutProperty(member.id, args.back());
  return {};
}

}  // namespace kelvo::component
