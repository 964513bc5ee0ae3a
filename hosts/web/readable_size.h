// Sizes as people read them: "1.2 MB" beside the exact "1,234,567 bytes".
#pragma once

#include <cstdint>
#include <string>

namespace kelvo::web {

// Decimal units (kB, MB, GB, TB: powers of 1000) with one decimal below 10 and none
// above; under 1000 the bytes themselves ("999 bytes", "1 byte").
std::string ReadableSize(std::int64_t bytes);

// The exact count with thousands separators: "104,857,600 bytes".
std::string ExactBytes(std::int64_t bytes);

}  // namespace kelvo::web
