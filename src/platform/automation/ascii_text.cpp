/*
 * Compares, trims and decodes ASCII byte strings. The functions share no state and only
 * PercentDecode builds a new string; a trimmed view points into the caller's bytes, which must
 * outlive it.
 */
#include "platform/automation/ascii_text.h"

namespace kelvo {

namespace {

constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view TrimAsciiSpace(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsAsciiSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsDecimalNumber(std::string_view s) {
  return !s.empty() && s.size() <= kMaxDecimalDigits &&
         s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> DecimalNumber(std::string_view s) {
  if (s.empty()) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n never wraps: at 1844674407370955161 a next digit 5 gives
    // exactly UINT64_MAX, while 6 saturates to it. Once there n stays there, yet the remaining
    // characters must still be digits.
    n = n > (UINT64_MAX - d) / 10 ? UINT64_MAX : n * 10 + d;
  }
  return n;
}

std::string PercentDecode(std::string_view s, PlusIsSpace plus) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plus == PlusIsSpace::kYes) {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
               HexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
      // Steps over both digits so that decoded output is not decoded again: "%2541" gives "%41".
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace kelvo
