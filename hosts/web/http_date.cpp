/*
 * Writes a nanosecond count as an HTTP date: cut to seconds, split into UTC fields by gmtime_r,
 * printed with fixed name tables.
 */
#include "web/http_date.h"

#include <cstdio>
#include <ctime>

namespace kelvo::web {

std::string HttpDate(std::int64_t ns) {
  // Tested before the division, which rounds toward zero: -1 ns would otherwise pass for second 0.
  if (ns < 0) {
    return {};
  }
  // The names are English whatever the locale, as HTTP wants them.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

}  // namespace kelvo::web
