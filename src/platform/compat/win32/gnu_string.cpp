/*
 * Finds a byte sequence by letting memchr jump to each candidate first byte and memcmp check the
 * rest.
 */
#include "gnu_string.h"

#include <cstring>

extern "C" void* memmem(const void* haystack, size_t haystack_size, const void* needle,
                        size_t needle_size) {
  if (needle_size == 0) {
    return const_cast<void*>(haystack);
  }
  if (needle_size > haystack_size) {
    return nullptr;
  }
  const auto* h = static_cast<const unsigned char*>(haystack);
  const auto* n = static_cast<const unsigned char*>(needle);
  const unsigned char first = n[0];
  // The last index where the needle still fits; the size test above keeps this subtraction from
  // wrapping.
  const size_t last_start = haystack_size - needle_size;
  for (size_t i = 0; i <= last_start;) {
    // For "ab" in "aab" the first call covers 2 bytes and the second, from index 1, covers 1.
    const void* hit = std::memchr(h + i, first, last_start - i + 1);
    if (!hit) {
      return nullptr;
    }
    i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - h);
    if (std::memcmp(h + i + 1, n + 1, needle_size - 1) == 0) {
      return const_cast<unsigned char*>(h + i);
    }
    ++i;
  }
  return nullptr;
}
