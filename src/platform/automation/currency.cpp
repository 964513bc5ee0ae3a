/*
 * Converts whole numbers, doubles and decimal text to a signed 64-bit count of ten-thousandths and
 * back to text, and adds and subtracts such counts. Numeric conversions and arithmetic raise the
 * overflow error, while parsing answers nullopt for malformed and oversized text alike. Both text
 * directions work on an unsigned magnitude and treat the sign apart.
 */
#include "platform/automation/currency.h"

#include <cmath>
#include <cstdint>

#include "platform/automation/failure.h"

namespace kelvo {

namespace {

// Amounts are read and written by magnitude, which 64 unsigned bits hold for every amount
// (the most negative one included) on every target, 32-bit Windows too.
constexpr std::uint64_t kLargestMagnitude = std::uint64_t{1} << 63;

}  // namespace

Currency Currency::FromUnits(std::int64_t units) {
  std::int64_t raw = 0;
  if (__builtin_mul_overflow(units, kScale, &raw)) {
    RaiseRuntime(err::kOverflow);
  }
  return Currency(raw);
}

Currency Currency::FromDouble(double value) {
  double scaled = std::nearbyint(value * static_cast<double>(kScale));
  // The bounds are 2^63 as a double. The upper one is excluded because the largest raw value is
  // 2^63 - 1, the lower one is itself valid. This must precede the cast, which is undefined
  // outside the range.
  if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18 ||
      scaled < -9.2233720368547758e18) {
    RaiseRuntime(err::kOverflow);
  }
  return Currency(static_cast<std::int64_t>(scaled));
}

std::optional<Currency> Currency::ParseDecimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i++] == '-';
  }
  std::uint64_t whole = 0;
  bool digits = false;
  bool too_large = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Once set, too_large short-circuits the arithmetic, but the loop still consumes the digits.
    too_large = too_large || __builtin_mul_overflow(whole, 10u, &whole) ||
                __builtin_add_overflow(whole, static_cast<unsigned>(text[i] - '0'), &whole);
    ++i;
    digits = true;
  }
  std::uint64_t frac = 0;
  int frac_digits = 0;
  int round_digit = -1;
  bool sticky = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      int d = text[i++] - '0';
      digits = true;
      // Four digits are kept, the fifth decides the rounding, and sticky records whether anything
      // nonzero follows it.
      if (frac_digits < 4) {
        frac = frac * 10 + d;
        ++frac_digits;
      } else if (round_digit < 0) {
        round_digit = d;
      } else if (d != 0) {
        sticky = true;
      }
    }
  }
  // "5." and ".5" pass, but a lone sign or point has no digits, and a trailing space or exponent
  // leaves i short of the end.
  if (!digits || i != text.size() || too_large) {
    return std::nullopt;
  }
  while (frac_digits < 4) {
    frac *= 10;
    ++frac_digits;
  }
  std::uint64_t raw = 0;
  if (__builtin_mul_overflow(whole, static_cast<std::uint64_t>(kScale), &raw) ||
      __builtin_add_overflow(raw, frac, &raw)) {
    return std::nullopt;
  }
  // An exact half goes to the even neighbour: "1.00005" stays 10000, "1.00015" goes from 10001 to
  // 10002, and "1.000051" is above half, so it becomes 10001.
  if (round_digit > 5 || (round_digit == 5 && (sticky || (raw & 1)))) {
    if (__builtin_add_overflow(raw, 1u, &raw)) {
      return std::nullopt;
    }
  }
  if (raw > (negative ? kLargestMagnitude : kLargestMagnitude - 1)) {
    return std::nullopt;
  }
  if (negative) {
    // Negating while unsigned lets a magnitude of 2^63 become the most negative amount without
    // signed overflow.
    return Currency(static_cast<std::int64_t>(std::uint64_t{0} - raw));
  }
  return Currency(static_cast<std::int64_t>(raw));
}

std::string Currency::ToDecimal() const {
  const std::uint64_t mag = raw_ < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(raw_)
                                     : static_cast<std::uint64_t>(raw_);
  auto whole = static_cast<std::uint64_t>(mag / kScale);
  auto frac = static_cast<unsigned>(mag % kScale);
  std::string out = raw_ < 0 ? "-" : "";
  out += std::to_string(whole);
  if (frac != 0) {
    std::string f = std::to_string(frac);
    // Leading zeros carry place value: raw 10500 leaves frac 500, padded to "0500" and trimmed to
    // "05", giving "1.05".
    f.insert(0, 4 - f.size(), '0');
    while (!f.empty() && f.back() == '0') {
      f.pop_back();
    }
    out += "." + f;
  }
  return out;
}

Currency Currency::operator+(Currency other) const {
  std::int64_t r = 0;
  if (__builtin_add_overflow(raw_, other.raw_, &r)) {
    RaiseRuntime(err::kOverflow);
  }
  return Currency(r);
}

Currency Currency::operator-(Currency other) const {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(raw_, other.raw_, &r)) {
    RaiseRuntime(err::kOverflow);
  }
  return Currency(r);
}

}  // namespace kelvo
