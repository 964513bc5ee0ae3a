// Text for the HTML pages: escaping of everything written into a page, and the form in
// which a page shows the component's text to the person who typed it.
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/text.h"

namespace kelvo::web {

// `utf8` with & < > " ' as character references, so that it is safe both in element
// content and in a quoted attribute. Control characters other than tab and line ends, and
// invalid UTF-8, become U+FFFD.
std::string EscapeHtml(std::string_view utf8);

// A name or value as the person typed it: the component's text turned back into the
// request's bytes by the code page, read as UTF-8 (the pages are served as UTF-8, so
// browsers send UTF-8), and escaped for HTML.
std::string ShownHtml(TextView text);

// Host bytes read as UTF-8 and escaped (names on disk, rows of the database).
std::string ShownBytesHtml(std::string_view bytes);

// Percent-encodes every byte outside the unreserved set (for URLs and query strings).
std::string PercentEncode(std::string_view bytes);

}  // namespace kelvo::web
