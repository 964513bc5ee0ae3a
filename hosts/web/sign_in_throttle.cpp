/*
 * Keeps a count of wrong passwords and the time of the next try for each address, in a map under
 * one mutex. Callers ask WaitLeft before they check a password, then report the outcome through
 * Failed or Succeeded.
 */
#include "web/sign_in_throttle.h"

#include <algorithm>
#include <utility>

namespace kelvo::web {

SignInThrottle::SignInThrottle(Clock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point SignInThrottle::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::int64_t SignInWaitSeconds(std::int64_t failures) {
  constexpr std::int64_t kLongest = 300;
  // The shift stays small: 2^9 s is past the longest wait already.
  const std::int64_t doublings = std::clamp<std::int64_t>(failures - 1, 0, 16);
  // One failure gives 1 s, nine give 256 s, and ten give 512 s, cut to 300. Zero failures count as
  // one.
  return std::min<std::int64_t>(std::int64_t{1} << doublings, kLongest);
}

std::int64_t SignInThrottle::WaitLeft(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(address);
  if (it == records_.end()) {
    return 0;
  }
  const auto left = it->second.next_try - Now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    return 0;
  }
  // Rounded up: a client that waits the seconds given is let in.
  return std::chrono::ceil<std::chrono::seconds>(left).count();
}

std::int64_t SignInThrottle::Failed(const std::string& address) {
  std::lock_guard lock(mutex_);
  // An address already in the map needs no room, so nobody else's record is dropped for it.
  if (records_.size() >= kMostAddresses && records_.find(address) == records_.end()) {
    MakeRoom();
  }
  Record& r = records_[address];
  ++r.failures;
  r.next_try = Now() + std::chrono::seconds(SignInWaitSeconds(r.failures));
  return r.failures;
}

void SignInThrottle::Succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  records_.erase(address);
}

// Expects the caller to hold mutex_, and looks through the whole map.
void SignInThrottle::MakeRoom() {
  auto first = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
    return a.second.next_try < b.second.next_try;
  });
  if (first != records_.end()) {
    records_.erase(first);
  }
}

}  // namespace kelvo::web
