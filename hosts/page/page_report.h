// The report of a page run: the steps' results and every value of the Upload object read
// back by member name, as a page would read them (the collections by enumeration). It is
// written as it is read, straight into the JSON text: no value of it is held twice.
#pragma once

#include <string>

#include "page/json_writer.h"
#include "platform/automation/dispatch.h"

namespace kelvo::page {

// Appends the report, compact JSON, to `out`.
void WriteReport(Dispatch& upload, const JsonArray& steps, std::string& out);
std::string WriteReport(Dispatch& upload, const JsonArray& steps);

}  // namespace kelvo::page
