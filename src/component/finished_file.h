// FinishedFile: one whole file a host received some other way than as a part of a
// multipart body (a resumable upload put together piece by piece, say), handed to an
// Upload object with the metadata a file part carries. Upload::StoreFinishedFile takes it
// through the stages a file part of a body goes through: its stored name (the ServerName
// value of its number, the page's saved names, prefix and suffix), the extension filter
// and the name rules, the quota, the upload directory and the BLOB store, and
// UploadedFileInfo; the run's account of it is the one entry of part_outcomes().
#pragma once

#include <cstdint>

#include "platform/automation/text.h"
#include "platform/automation/variant.h"

namespace kelvo::component {

struct FinishedFile {
  Text field_name;   // the key it is listed under, as a part's "name" parameter
  Text client_name;  // the client's file name, as a part's "filename" parameter
  // The file-part number the naming rules count with: ServerName1 and the first saved name
  // belong to 1.
  std::int16_t file_part_number = 1;
  Text raw_query;  // the request's query string, for the ServerName values; may be empty
  ByteArray data;  // the file's bytes, shared with the host
};

}  // namespace kelvo::component
