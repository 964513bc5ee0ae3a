// UploadRun: one call of the Upload method: reads the body through the bound request,
// prepares the upload directory and the quota, and walks the parts: the part reader finds
// each one, plain fields go to Form, file parts to the file-part store and, once stored,
// to UploadedFileInfo. With a quota in force, uploads into one directory take turns: the
// directory is locked from its measurement to the end of the call, so that no two of them
// charge the same free space. Answers the status; never raises: every failure ends in the
// error record and kUploadFailed or kAccessDenied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "component/finished_file.h"
#include "component/part_outcome.h"
#include "component/status.h"
#include "component/upload_state.h"
#include "multipart/part_reader.h"
#include "platform/automation/dispatch.h"
#include "storage/file_part_store.h"

namespace kelvo::component {

class UploadRun {
 public:
  // `request` may be null (no page bound); the call then fails through the error path.
  UploadRun(UploadState& state, DispatchRef request);
  UploadRun(const UploadRun&) = delete;
  UploadRun& operator=(const UploadRun&) = delete;

  std::int16_t Run();
  // One finished file instead of a body: the same stages as a file part, then the same end.
  std::int16_t RunFinished(const FinishedFile& file);
  // The place of a finished file still to come (Upload::ReserveFinishedFile): its stages up
  // to the quota, then its working file made; `working_file` is left its path.
  std::int16_t ReserveFinished(const FinishedFile& file, Text& working_file);

 private:
  std::int16_t RunOrRaise();
  std::int16_t FinishedOrRaise(const FinishedFile& file);
  std::int16_t ReserveOrRaise(const FinishedFile& file, Text& working_file);
  // A reservation's failure: the error record and the outcome, as the error path has them;
  // nothing was written, so nothing is taken back.
  std::int16_t ReservationFailed(const Failure& failure);
  // The upload directory and the quota made ready; a status when the upload ends there.
  // `needs_directory`: the upload directory is made ready in BLOB-only mode too (a finished
  // file's working file lies in it); `own_reserved` as CheckQuotaAtStart has it.
  std::optional<std::int16_t> Prepare(bool needs_directory = false, std::int64_t own_reserved = 0);
  // Prepare for the finished file in hand, whose outcome then says why it ended there.
  std::optional<std::int16_t> PrepareFinished(std::int64_t own_reserved);
  // Raises 52 unless `working_file` is a resumable working file's name in the upload
  // directory: the store renames and removes only such a file.
  void RequireWorkingFile(const Text& working_file) const;
  // After the walk: the rollback for a failure, else the written files kept.
  void End();
  void ReadBody();
  void Walk(multipart::PartReader& reader);
  void FilePart(const multipart::Part& part, const Text& client_name, const Text& field_name,
                multipart::PartReader& reader);
  void ListStoredFile(std::int64_t length, const Text& client_name, const Text& field_name);
  // A plain field's outcome: joined to the entry of the fields right before it.
  void RecordField(const std::optional<std::span<const std::uint8_t>>& data);
  // The outcome of the file part in hand, pushed when the part is met.
  void BeginFilePart(std::int16_t number, std::string field_name, std::string client_name);
  // Stage one of a file part: its name settled and the part taken or refused.
  storage::FilePartStore::Decision ConsiderFilePart(const Text& client_name, std::int16_t number,
                                                    const Text& raw_query);
  // Stage two, for a taken part: stored and listed, or refused.
  void StoreFilePart(std::span<const std::uint8_t> data, const std::shared_ptr<const void>& owner,
                     const Text& client_name, const Text& field_name);
  // Stage two for a finished file in its working file: renamed into place and listed.
  void StoreWorkingFile(const FinishedFile& file);
  // What the store did with the part in hand, settled (and listed when stored).
  void SettleStore(storage::FilePartStore::Outcome outcome, std::int64_t length,
                   const std::optional<Failure>& blob_failure, const Text& client_name,
                   const Text& field_name);
  void Settle(Outcome outcome);
  void SettleStored(std::int64_t length);
  // The error path's word for the part in hand, after the stage it was in.
  void SettleFailure(const Failure& failure);
  Text ContentType();
  Text RawQueryString();
  std::int16_t ErrorPath(const Failure& failure);
  // The rollback: every file this call wrote taken back, last first (the file each replaced
  // put back), then every file an earlier call stored that the list still names; the list
  // emptied, the quota reset.
  void RemoveUploadedFiles();
  // The stored names made durable when the file system syncs (one directory sync).
  void SyncStoredNames();
  // The end without a rollback: the files written stay, the files they replaced go, and the
  // listed ones are remembered for a later call's rollback.
  void KeepWrittenFiles();
  // The upload directory's lock for the end of the upload (kept_copies.h), unless not
  // `needed` or held for the whole run already; null also when it cannot be taken.
  std::unique_ptr<fs::DirectoryLock> TakeTurn(bool needed);
  bool RollsBack() const { return s_.remove_on_error == -1 && s_.load_into_blob_only == 0; }

  UploadState& s_;
  DispatchRef request_;
  ByteArray body_;
  storage::FilePartTarget target_;
  storage::FilePartStore store_;
  std::unique_ptr<fs::DirectoryLock> directory_lock_;
  std::int16_t result_ = kUploadFailed;
  // Where the file part in hand is: its name being worked out, its data read, stored or
  // listed. kNone between parts.
  enum class Stage : std::uint8_t { kNone, kNaming, kData, kStoring, kListing };
  Stage stage_ = Stage::kNone;
  // The entries this call listed, each with the position of its file in store_.written().
  std::vector<std::pair<std::shared_ptr<const results::ClsFileItem>, size_t>> listed_;
  // The current part's names, walk state that lives as long as the run: freeing a pair of
  // strings at every part made the allocator hand memory back and fault it in again (the
  // 10,000-field benchmark lost a fifth of its speed to it).
  Text client_name_;
  Text field_name_;
};

}  // namespace kelvo::component
