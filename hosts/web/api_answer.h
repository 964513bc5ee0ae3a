// The JSON API's answers (/api/...): an upload as one object per part with the component's
// outcome word (component/part_outcome.h, handed on unchanged), and the names as the client
// sent them. Names and values are the request's bytes,
// decoded as UTF-8 when they are valid UTF-8 and through the code page otherwise (so a
// client that sends windows-1252 still gets its name back, as the report gives it).
//
//   {"upload_status": 1, "upload_status_text": "...", "summary": "2 of 3 files stored",
//    "parts": [{"field": "note", "outcome": "field", "value": "..."},
//              {"field": "file1", "sent_name": "résumé.pdf", "outcome": "stored",
//               "stored_name": "résumé.pdf", "size": 12, "url": "/files/disk/..."}, ...],
//    "error_record": {"number": 0, "source": "", "description": ""}}
#pragma once

#include <string>
#include <string_view>

#include "web/file_fates.h"
#include "web/upload_run.h"

namespace kelvo::web {

// Bytes as UTF-8: as they are when they are valid UTF-8, through the code page otherwise.
std::string NameUtf8(std::string_view bytes);

// The answer to POST /api/uploads. `download_prefix` starts every URL ("/files/");
// `quota_applies` adds the disk quota's space left after the upload (whole bytes).
std::string UploadAnswerJson(const PageOutcome& outcome, const std::string& download_prefix,
                             bool quota_applies = false);

}  // namespace kelvo::web
