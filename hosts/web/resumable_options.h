// ResumableOptions: the operator's limits for uploads sent piece by piece (the resumable
// protocol under /api/resumable/), each a flag of `kelvo serve` with this default.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelvo::web {

struct ResumableOptions {
  // The largest file taken this way; the component lists a file's length in 32 bits.
  std::uint64_t max_size = 2147483647;
  // Unfinished uploads at once: from one client address, and in all.
  std::size_t per_address = 16;
  std::size_t total = 256;
  // How long an unfinished upload lives after its last piece arrived.
  std::chrono::seconds expiry{86400};
  // The page sends files larger than this resumably; 0: never.
  std::uint64_t threshold = 8388608;
};

}  // namespace kelvo::web
