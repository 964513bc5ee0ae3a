// FinishedFile: one whole file a host received some other way than as a part of a
// multipart body (a resumable upload put together piece by piece, say), handed to an
// Upload object with the metadata a file part carries. Upload::StoreFinishedFile takes it
// through the stages a file part of a body goes through: its stored name (the ServerName
// value of its number, the page's saved names, prefix and suffix), the extension filter
// and the name rules, the quota, the upload directory and the BLOB store, and
// UploadedFileInfo; the run's account of it is the one entry of part_outcomes().
//
// A host that receives a file in pieces reserves its place first (Upload::
// ReserveFinishedFile): a working file of the whole length in the upload directory, which
// the host fills; the finished file then names it in `working_file`, and storing it renames
// that file into place instead of writing the bytes again.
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
  ByteArray data;  // the file's bytes, shared with the host; not read when working_file is set
  // The full path of the working file ReserveFinishedFile made for this file, filled by the
  // host; empty when the bytes are in `data`.
  Text working_file{};
  std::int64_t length = 0;  // the whole length, when working_file is set (or to reserve)
};

}  // namespace kelvo::component
