// The one log of `kelvo serve`: every line goes through here, whole, one writer at a time,
// to standard error. A control character (or a backslash) in a line is written as \xHH,
// so that a value a client sent (a path holding %0d%0a) cannot start a line of its own.
// Thread rules: may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::http {

// `text` with its control characters and backslashes as \xHH.
std::string EscapedForLog(std::string_view text);

// Writes `line`, escaped, and a line end.
void WriteLogLine(std::string_view line);

}  // namespace kelvo::http
