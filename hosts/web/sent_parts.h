// ReadSentParts: the file parts a request carried, read from the part headers with the
// component's own part reader before the component runs: once per request, both for the
// file-part limit (a request of too many files is refused before any is written) and for
// the result, where a part the component's walk never reached is still shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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

// The parts with a client file name, in order, as the component's walk meets them: at most
// `stop_after` + 1 (then it stops: the request has too many either way). Stops quietly
// where the body cannot be read any further (the component reports that); never throws.
std::vector<SentPart> ReadSentParts(
    std::span<const std::uint8_t> body, TextView content_type,
    std::size_t stop_after = std::numeric_limits<std::size_t>::max() - 1);

}  // namespace kelvo::web
