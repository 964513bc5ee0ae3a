// What an operation raised, as a number a table row can hold: the tests of the file systems
// compare failures by the number a page would see in Err.Number.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/automation/failure.h"

namespace kelvo::testing {

// The number of the Failure that `act` raised, or 0 when it did not fail.
inline std::int32_t NumberOf(const std::function<void()>& act) {
  try {
    act();
  } catch (const Failure& f) {
    return f.number();
  }
  return 0;
}

}  // namespace kelvo::testing
