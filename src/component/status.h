// Upload's status codes by name, and the text a host shows for each. Upload answers exactly
// these codes, 16-bit as the page receives them. (DeleteFile's and DeleteDir's codes live
// beside the delete methods in storage/delete_methods.h.)
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvo::component {

// Upload's result codes. The walk keeps the code of the last file part that set one.
inline constexpr std::int16_t kSuccess = 1;             // read to the closing delimiter, or empty
inline constexpr std::int16_t kQuotaExceeded = -4;      // no space at the start, or a part too big
inline constexpr std::int16_t kDirectoryUnusable = -5;  // the upload directory cannot be used
inline constexpr std::int16_t kExtensionRefused = -6;   // a file part's name was refused
inline constexpr std::int16_t kUploadFailed = -7;  // no closing delimiter, or a failure ended it
inline constexpr std::int16_t kAccessDenied = -8;  // the path/file access error (75) ended it
inline constexpr std::int16_t kNoBoundary = -9;    // the content type names no boundary
inline constexpr std::int16_t kBlobStoreFailed = -11;  // storing a part in the database failed

inline constexpr std::array<std::int16_t, 8> kUploadStatuses = {
    kSuccess,      kQuotaExceeded, kDirectoryUnusable, kExtensionRefused,
    kUploadFailed, kAccessDenied,  kNoBoundary,        kBlobStoreFailed};

// True for a code Upload can answer.
constexpr bool IsUploadStatus(std::int16_t status) {
  for (std::int16_t s : kUploadStatuses) {
    if (s == status) {
      return true;
    }
  }
  return false;
}

// What an Upload status means, in a host's words; "an unknown status" for any other code.
std::string_view UploadStatusText(std::int16_t status);

}  // namespace kelvo::component
