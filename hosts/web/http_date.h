// HTTP dates (RFC 9110, IMF-fixdate): "Sun, 06 Nov 1994 08:49:37 GMT", as Last-Modified
// carries them.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo::web {

// The date of `ns` nanoseconds since 1970 (UTC), whole seconds; "" for a time before 1970.
std::string HttpDate(std::int64_t ns);

}  // namespace kelvo::web
