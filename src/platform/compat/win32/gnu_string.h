// memmem, a GNU extension the search code relies on, which the Windows C library lacks.
// Forced into every file of the Windows build, before any header of its own.
#pragma once

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#endif

// The first occurrence of `needle` in `haystack`, or NULL; an empty needle is found at the
// start.
void* memmem(const void* haystack, size_t haystack_size, const void* needle, size_t needle_size);

#ifdef __cplusplus
}
#endif
