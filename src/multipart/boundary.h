// The delimiter of a multipart body, from the request's content type, and the quoted
// parameters of a part's header block.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/automation/text.h"

namespace kelvo::multipart {

// "--" and the boundary value of `content_type`, or the empty text without "boundary=".
// Raises 5 for a boundary value that is one double quote alone.
Text DelimiterOf(TextView content_type);

// The value of `name="..."` in a header block, as a range of the block; empty when the
// parameter is absent. Raises 5 when no closing quote follows anywhere in the block.
std::span<const std::uint8_t> HeaderParam(std::span<const std::uint8_t> header,
                                          std::string_view name);

}  // namespace kelvo::multipart
