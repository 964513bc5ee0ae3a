// Clock: where the server's connection deadlines read the time. The server runs on the
// steady clock; a test hands in a clock it moves itself, so that a deadline passes without
// the test waiting for it.
// Thread rules: Now may be called from any thread.
#pragma once

#include <chrono>

namespace kelvo::http {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

// The steady clock, one for the process.
const Clock& SteadyClock();

}  // namespace kelvo::http
