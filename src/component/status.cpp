/*
 * Turns an upload status code into a fixed English text for a host to show, through one switch
 * that keeps no state; the views point at string literals and never expire.
 */
#include "component/status.h"

namespace kelvo::component {

std::string_view UploadStatusText(std::int16_t status) {
  switch (status) {
    case kSuccess:
      return "success: every part was read and every accepted file stored";
    case kQuotaExceeded:
      return "the disk quota: no space was left, or a file did not fit";
    case kDirectoryUnusable:
      return "the upload directory cannot be used";
    case kExtensionRefused:
      return "a file's extension (or a name the request chose) was refused";
    case kUploadFailed:
      return "the body ended without its closing delimiter, or a failure ended the upload";
    case kAccessDenied:
      return "a path or file could not be accessed";
    case kNoBoundary:
      return "the request's content type names no boundary";
    case kBlobStoreFailed:
      return "storing a file in the database failed";
    // Codes outside the list, such as 0, -1 or -10, end here, so a caller need not ask
    // IsUploadStatus first.
    default:
      return "an unknown status";
  }
}

}  // namespace kelvo::component
