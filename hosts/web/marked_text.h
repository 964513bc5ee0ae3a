// Answers that carry texts too large to copy into them (a field value of many megabytes):
// the answer's own text holds a placeholder for each such text, and the text is escaped
// into the answer while it is sent, a piece at a time, so that neither the whole answer
// nor a second copy of the value is ever held. A placeholder is a NUL, the text's number
// and a NUL; no escaped text (HTML or JSON) holds a NUL, so none can pass for one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/text.h"
#include "web/web_response.h"

namespace kelvo::web {

// How a text is written into the answer: as a JSON string (quotes included), or shown as
// the person typed it in HTML (ShownHtml).
enum class TextEscape { kJsonString, kShownHtml };

using LargeTexts = std::vector<std::shared_ptr<const Text>>;

// The placeholder of texts[index].
std::string TextPlaceholder(size_t index);

// `marked` with every placeholder replaced by its text, escaped (for an answer kept whole).
std::string ExpandPlaceholders(std::string_view marked, const LargeTexts& texts, TextEscape how);

// `marked` as a body that writes each text where its placeholder stands while it is read.
// Reads in order cost the bytes they give; a read elsewhere starts again from the front.
std::shared_ptr<ResponseStream> MarkedStream(std::string marked, LargeTexts texts, TextEscape how);

}  // namespace kelvo::web
