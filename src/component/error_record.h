// ErrorRecord: the Upload object's record of the last failure a working method caught
// (GetLastErrNum, GetLastErrSource, GetLastErrDescription); never cleared.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/automation/failure.h"

namespace kelvo::component {

struct ErrorRecord {
  std::int32_t number = 0;
  Text source;
  Text description;

  void Record(const Failure& failure) {
    number = failure.number();
    source = failure.source();
    description = failure.description();
  }
  // Records `failure` when there is one.
  void Record(const std::optional<Failure>& failure) {
    if (failure) {
      Record(*failure);
    }
  }
};

}  // namespace kelvo::component
