/*
 * Turns byte counts into text for people: counts under 1000, negative ones included, take the
 * exact form, and larger ones are divided by 1000 until they fit a unit.
 */
#include "web/readable_size.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace kelvo::web {

std::string ReadableSize(std::int64_t bytes) {
  if (bytes < 1000) {
    return ExactBytes(bytes);
  }
  constexpr std::array<const char*, 5> kUnits = {"kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // Rounded as shown, so that 999,950 bytes reads "1.0 MB", not "1000 kB".
  while (unit + 1 < kUnits.size() && std::round(value * 10) / 10 >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  char buf[32];
  // The bound is 9.95, not 10, because one decimal would turn 9,960 bytes into "10.0 kB"; this way
  // it reads "10 kB".
  if (value < 9.95) {
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f %s", value, kUnits[unit]);
  }
  return buf;
}

std::string ExactBytes(std::int64_t bytes) {
  std::string digits = std::to_string(bytes < 0 ? -bytes : bytes);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: "1234567" gets its commas before the 2 and the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return (bytes < 0 ? "-" : "") + out + (bytes == 1 || bytes == -1 ? " byte" : " bytes");
}

}  // namespace kelvo::web
