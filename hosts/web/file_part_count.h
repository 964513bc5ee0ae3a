// CountFileParts: how many file parts (parts that name a client file) a multipart body
// holds, read from the part headers with the component's own part reader before the
// component runs, so that a request of too many files is refused before any is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/automation/text.h"

namespace kelvo::web {

// Counts up to `stop_after` + 1 (then stops: the request has too many either way). A body
// the reader cannot walk counts the parts before the fault; the component reports it.
std::size_t CountFileParts(std::span<const std::uint8_t> body, TextView content_type,
                           std::size_t stop_after);

}  // namespace kelvo::web
