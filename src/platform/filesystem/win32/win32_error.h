// The runtime's error for a failed Win32 file operation.
#pragma once

#include <cstdint>

namespace kelvo::fs {

// Access, sharing, an existing or non-empty target: 75 (path/file access error). Missing
// file 53, missing path or drive 76, no space 61, bad or overlong name 52, memory 7, any
// other I/O failure 57.
std::int32_t ErrorNumberOfWin32(std::uint32_t code);

// Raises RuntimeFailure(ErrorNumberOfWin32(code)).
[[noreturn]] void RaiseWin32(std::uint32_t code);

// Raises for the calling thread's last Win32 error.
[[noreturn]] void RaiseLastWin32();

}  // namespace kelvo::fs
