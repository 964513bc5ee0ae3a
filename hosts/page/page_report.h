// The report of a page run: the steps' results and every value of the Upload object read
// back by member name, as a page would read them (the collections by enumeration). It is
// written as it is read, straight into the JSON text: no value of it is held twice.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "page/json_writer.h"
#include "platform/automation/dispatch.h"

namespace kelvo::page {

// Where a long report goes while it is written. `text` takes the report's text so far
// (`out` is emptied after each call); `large`, when set, takes a large text value that a
// page reads without a copy, to be written as a JSON string (quotes included) where the
// text handed on so far ends; the report goes on after it.
struct ReportSink {
  std::function<void(const std::string& text)> text;
  std::function<void(std::shared_ptr<const Text> value)> large;
};

// Who reads the report: the page's operator sees every member; anyone else (a web
// server's visitor) does not see where the server keeps files: no `UpLoadPath` (an
// absolute path) and no `ConnectionString` (a database's path, host and user).
enum class ReportReader { kOperator, kVisitor };

// Appends the report, compact JSON, to `out`; with a sink's `text`, a long report is
// handed to it in pieces of about a megabyte while the collections are read, and the rest
// stays in `out`.
void WriteReport(Dispatch& upload, const JsonArray& steps, std::string& out, const ReportSink& sink,
                 ReportReader reader = ReportReader::kOperator);
std::string WriteReport(Dispatch& upload, const JsonArray& steps,
                        ReportReader reader = ReportReader::kOperator);

}  // namespace kelvo::page
