// The file parts a request carried, read with the project's part reader over the body the
// host already holds, as the component's own walk meets them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/text.h"

namespace kelvo::web {

struct SentPart {
  std::int16_t number = 0;   // the file-part number the naming rules count with
  std::string field;         // the "name" parameter, bytes as sent
  std::string client;        // the "filename" parameter, bytes as sent
  std::int64_t length = -1;  // the data's length; -1 when no delimiter follows it
};

// The parts with a client file name, in order. Stops quietly where the body cannot be read
// any further; never throws.
std::vector<SentPart> ReadSentParts(std::span<const std::uint8_t> body, const Text& content_type);

}  // namespace kelvo::web
