// Hashing keys without regard to letter case, for the keyed collection.
// The hash is SipHash-1-3 over the case-folded text with a key drawn once per process, so
// a request cannot choose field names that all land in one bucket.
#pragma once

#include <cstdint>

#include "platform/automation/text.h"

namespace kelvo {

// Texts that are equal without regard to case (EqualsIgnoreCase) hash alike.
struct CaseFoldHash {
  std::uint64_t operator()(TextView text) const;
};

}  // namespace kelvo
