// MappedBytes: a byte array over pages that mmap(2) mapped, so a file's bytes reach the
// component without a copy. Both the file system's MapForRead and the hosts' MapWholeFile
// hand their mappings out this way.
#pragma once

#include <cstddef>

#include "platform/automation/variant.h"

namespace kelvo {

// The `length` bytes at `address`, a mapping the array now owns: it is unmapped when the
// array's last copy goes. REQUIRES: `address` is what mmap(2) returned for `length` bytes.
ByteArray MappedBytes(void* address, std::size_t length);

}  // namespace kelvo
