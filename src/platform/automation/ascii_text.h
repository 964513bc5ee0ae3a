// Helpers for the ASCII parts of byte strings (header names and values, query keys,
// connection-string keywords, numbers in requests), written once for every layer: one
// notion of the blanks around a value, of a name's case and of a number.
//
//   EqualsIgnoreAsciiCase("Content-Length", "content-length")  -> true
//   TrimAsciiSpace("  a b \t")                                -> "a b"
//   IsDecimalNumber("12345")                                   -> true (at most 18 digits)
//   DecimalNumber("123")                                       -> 123
//   HexDigitValue('F')                                         -> 15
//   PercentDecode("a%20b+c", PlusIsSpace::kYes)                -> "a b c"
//
// Letters outside ASCII are bytes like any other: no locale is consulted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// 'A'..'Z' as 'a'..'z'; every other byte as it is.
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal but for the letter case of ASCII letters.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// `s` without the spaces, tabs, line ends, vertical tabs and form feeds at either end.
std::string_view TrimAsciiSpace(std::string_view s);

// The most decimal digits a number in a request may have: every such number fits a signed
// 64-bit integer (19 digits may not), so reading it can never overflow.
inline constexpr std::size_t kMaxDecimalDigits = 18;

// True when `s` is 1 to kMaxDecimalDigits decimal digits and nothing else.
bool IsDecimalNumber(std::string_view s);

// A number in decimal digits (no sign, no blanks, any length), or nullopt. One too large to
// count is taken as the largest.
std::optional<std::uint64_t> DecimalNumber(std::string_view s);

// The value of a hexadecimal digit (either letter case), or -1 for any other character.
constexpr int HexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') {
    return static_cast<int>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<int>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<int>(c - 'A' + 10);
  }
  return -1;
}

enum class PlusIsSpace { kNo, kYes };

// `s` with each "%XY" (two hexadecimal digits) turned into its byte; a "%" without two
// digits after it stays as it is. With PlusIsSpace::kYes (a form's query) "+" is a space.
std::string PercentDecode(std::string_view s, PlusIsSpace plus = PlusIsSpace::kNo);

}  // namespace kelvo
