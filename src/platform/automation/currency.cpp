#include "platform/automation/currency.h"

#include <cmath>
#include <limits>

#include "platform/automation/failure.h"

namespace kelvo {

namespace {
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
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
  Int128 whole = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    whole = whole * 10 + (text[i++] - '0');
    digits = true;
    if (whole > (static_cast<Int128>(1) << 70)) {
      return std::nullopt;
    }
  }
  Int128 frac = 0;
  int frac_digits = 0;
  int round_digit = -1;
  bool sticky = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      int d = text[i++] - '0';
      digits = true;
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
  if (!digits || i != text.size()) {
    return std::nullopt;
  }
  while (frac_digits < 4) {
    frac *= 10;
    ++frac_digits;
  }
  Int128 raw = whole * kScale + frac;
  if (round_digit > 5 || (round_digit == 5 && (sticky || (raw & 1)))) {
    ++raw;
  }
  if (negative) {
    raw = -raw;
  }
  if (raw > std::numeric_limits<std::int64_t>::max() ||
      raw < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return Currency(static_cast<std::int64_t>(raw));
}

std::string Currency::ToDecimal() const {
  UInt128 mag =
      raw_ < 0 ? static_cast<UInt128>(-static_cast<Int128>(raw_)) : static_cast<UInt128>(raw_);
  auto whole = static_cast<std::uint64_t>(mag / kScale);
  auto frac = static_cast<unsigned>(mag % kScale);
  std::string out = raw_ < 0 ? "-" : "";
  out += std::to_string(whole);
  if (frac != 0) {
    std::string f = std::to_string(frac);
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
