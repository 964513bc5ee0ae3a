// Currency: the automation runtime's exact fixed-point amount, a signed 64-bit count of
// ten-thousandths. Arithmetic past the range raises the overflow error (6).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/automation/text.h"

namespace kelvo {

class Currency {
 public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromRaw(std::int64_t raw) { return Currency(raw); }
  // A whole amount, such as a byte count. Raises 6 past the range.
  static Currency FromUnits(std::int64_t units);
  // Rounds half to even, as the runtime does. Raises 6 past the range or for NaN.
  static Currency FromDouble(double value);
  // Reads a decimal text such as "-12.3456" (at most four decimals kept, rounded half to
  // even); nullopt when the text is not a plain decimal number.
  static std::optional<Currency> ParseDecimal(std::string_view text);

  constexpr std::int64_t raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }
  // Exact decimal form, without trailing zeros: "12.3456", "1000", "-0.5".
  std::string ToDecimal() const;

  Currency operator+(Currency other) const;
  Currency operator-(Currency other) const;
  Currency& operator+=(Currency other) { return *this = *this + other; }
  Currency& operator-=(Currency other) { return *this = *this - other; }
  constexpr auto operator<=>(const Currency&) const =
      default;  // NOLINT(modernize-use-nullptr): a false finding on defaulted comparisons

 private:
  constexpr explicit Currency(std::int64_t raw) : raw_(raw) {}
  std::int64_t raw_ = 0;
};

}  // namespace kelvo
