// A clock that moves only when the test moves it, so that a deadline passes at once.
#pragma once

#include <atomic>
#include <chrono>

#include "http/clock.h"

namespace kelvo::testing {

class ManualClock final : public http::Clock {
 public:
  TimePoint Now() const override { return TimePoint(TimePoint::duration(ticks_.load())); }
  void Advance(std::chrono::milliseconds by) {
    ticks_ += std::chrono::duration_cast<TimePoint::duration>(by).count();
  }

 private:
  // Far from the epoch, as a steady clock is: a time before the first one read is valid.
  std::atomic<TimePoint::rep> ticks_{
      std::chrono::duration_cast<TimePoint::duration>(std::chrono::hours(24)).count()};
};

}  // namespace kelvo::testing
