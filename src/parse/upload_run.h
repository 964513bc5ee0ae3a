// UploadRun: one call of the Upload method: reads the body through the bound request,
// prepares the upload directory and the quota, walks the parts, keeps the plain fields,
// stores the file parts, and answers the status. Never raises: every failure ends in the
// error record and a negative status.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "component/status.h"
#include "parse/body_search.h"
#include "parse/upload_state.h"
#include "platform/automation/dispatch.h"

namespace kelvo::parse {

// The component's own failure when no delimiter line can be found.
inline constexpr std::int32_t kBoundaryError = err::kObjectErrorBase + 1;
inline constexpr char16_t kBoundarySource[] = u"Pellvan";

class UploadRun {
 public:
  // `request` may be null (no page bound); the call then fails through the error path.
  UploadRun(UploadState& state, DispatchRef request);
  UploadRun(const UploadRun&) = delete;
  UploadRun& operator=(const UploadRun&) = delete;

  std::int16_t Run();

 private:
  std::int16_t RunOrRaise();
  void ReadBody();
  void Walk(const Text& delimiter);
  [[noreturn]] void RaiseBoundaryError(size_t remaining_start);
  std::span<const std::uint8_t> DataBefore(size_t delimiter_at) const;
  std::int16_t ErrorPath(const Failure& failure);
  void EndOfMethod();

  // File parts, at the headers and at the data.
  void StageOne();
  void StageTwo(std::span<const std::uint8_t> data);
  Text RawQueryString();

  UploadState& s_;
  DispatchRef request_;
  ByteArray body_;
  std::int16_t result_ = component::kUploadFailed;
  std::int16_t file_part_number_ = 0;
  bool store_ = false;
  Text field_name_;
  Text client_name_;
  names::StoredName stored_;
  bool file_open_ = false;
  std::unique_ptr<fs::WritableFile> open_file_;
  size_t remaining_ = 0;
};

}  // namespace kelvo::parse
