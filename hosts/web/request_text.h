// Small readers of the text a request carries (header values, settings a page sends), shared
// by every part of the web host that reads it: one notion of the blanks around a value, of a
// name's case and of a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo::web {

// `s` without the spaces and tabs around it.
std::string_view TrimBlanks(std::string_view s);

// Whether `a` and `b` are equal when ASCII letters are compared without their case.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);

// A number in decimal digits (no sign, no blanks), or nullopt. One too large to count is
// taken as the largest.
std::optional<std::uint64_t> DecimalNumber(std::string_view s);

}  // namespace kelvo::web
