// The runtime's error for a failed host file operation.
#pragma once

#include <cstdint>

namespace kelvo::fs {

// Access, "is a directory", a link in the way, a busy or non-empty target: 75 (path/file
// access error). Missing path 76, no space 61, bad or overlong name 52, I/O 57, memory 7.
// ENOENT is 53 here; callers that know the parent is missing use 76 instead.
std::int32_t ErrorNumberOf(int error);

// Raises RuntimeFailure(ErrorNumberOf(error)).
[[noreturn]] void RaiseErrno(int error);

}  // namespace kelvo::fs
