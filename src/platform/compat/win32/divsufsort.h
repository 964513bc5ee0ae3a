// The suffix sorting entry point of libdivsufsort, which has no build for Windows here:
// the same declaration over a suffix sorter of our own (induced sorting, linear time), so
// the search code builds unchanged.
#pragma once

#include <cstdint>

using sauchar_t = std::uint8_t;
using saidx_t = std::int32_t;
using saint_t = std::int32_t;

// Stores in SA[0..n) the start positions of T's suffixes in lexicographic order. Answers 0,
// or -1 for a negative length or a missing array; throws std::bad_alloc without memory.
saint_t divsufsort(const sauchar_t* T, saidx_t* SA, saidx_t n);
