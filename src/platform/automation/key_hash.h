// Hashing and comparing keys without regard to letter case, for the keyed collection.
// The hash is SipHash-1-3 over the case-folded text with a key drawn once per process, so
// a request cannot choose field names that all land in one bucket.
#pragma once

#include <cstddef>

#include "platform/automation/text.h"

namespace kelvo {

struct CaseFoldHash {
  using is_transparent = void;
  std::size_t operator()(TextView text) const;
};

struct CaseFoldEqual {
  using is_transparent = void;
  bool operator()(TextView a, TextView b) const { return EqualsIgnoreCase(a, b); }
};

}  // namespace kelvo
