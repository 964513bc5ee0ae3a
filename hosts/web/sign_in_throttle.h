// SignInThrottle: slows down guessing the operator's password. After a wrong password from
// an address, that address must wait before its next try, and each further wrong one
// doubles the wait (1 s, 2 s, 4 s ... up to 300 s, SignInWaitSeconds); a try that comes
// sooner is not checked at all. This one keeps the waits in the process's memory. A right password
// clears the address. An address is the client's as the server sees it: behind a proxy, every
// client shares the proxy's. Thread rules: every member may be called from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "web/sign_in_record.h"

namespace kelvo::web {

class SignInThrottle : public SignInRecord {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Addresses remembered at once; past this the one whose wait ends first is forgotten.
  static constexpr std::size_t kMostAddresses = 10000;

  explicit SignInThrottle(Clock clock = {});

  std::int64_t WaitLeft(const std::string& address) override;
  std::int64_t Failed(const std::string& address) override;
  void Succeeded(const std::string& address) override;

 private:
  struct Record {
    std::int64_t failures = 0;
    std::chrono::steady_clock::time_point next_try;
  };
  std::chrono::steady_clock::time_point Now() const;
  void MakeRoom();

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace kelvo::web
