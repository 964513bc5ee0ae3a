// The answers of the upload page after POST: the result page (the status and what it
// means, the form fields, the stored files with their sizes, the error record after a
// failure), an error page for a request the page refuses, and the list of stored files.
// Every value from the request or the disk is escaped; the result sits in an element with
// the id "result", which the page's script lifts into the upload page.
#pragma once

#include <string>
#include <vector>

#include "web/upload_run.h"
#include "web/upload_table.h"

namespace kelvo::web {

struct ResultLinks {
  std::string again_url;        // back to the upload page (with its settings)
  std::string files_url;        // the stored files, or "" when there is none
  std::string download_prefix;  // download URLs: PREFIX + "disk/NAME" or "db/ID"; "" for none
};

std::string ResultPageHtml(const PageOutcome& outcome, const ResultLinks& links);

// The heading of an answer that refuses a request with this HTTP status ("Not found" ...).
const char* ErrorTitle(int http_status);

// `message` is plain text.
std::string ErrorPageHtml(int http_status, const std::string& message, const ResultLinks& links);

// The Content-Disposition value for downloading a file of this name (bytes, read as UTF-8).
std::string AttachmentDisposition(const std::string& name);

}  // namespace kelvo::web
