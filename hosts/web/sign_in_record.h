// SignInRecord: where the waits after wrong operator passwords are kept, per address (see
// SignInThrottle for the rule): in the process's memory, or in the server's database, so
// that `kelvo cgi` (a process per request) and servers sharing a database wait alike.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo::web {

class SignInRecord {
 public:
  virtual ~SignInRecord() = default;
  // The whole seconds `address` must still wait before its next try; 0 when it may try.
  virtual std::int64_t WaitLeft(const std::string& address) = 0;
  // A wrong password from `address`: answers how many in a row, and sets its next wait.
  virtual std::int64_t Failed(const std::string& address) = 0;
  // A right one: the address is forgotten.
  virtual void Succeeded(const std::string& address) = 0;
};

// The wait after `failures` wrong passwords in a row: 1 s after the first, doubling up to
// the longest wait.
std::int64_t SignInWaitSeconds(std::int64_t failures);

}  // namespace kelvo::web
