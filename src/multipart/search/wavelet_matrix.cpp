#include "multipart/search/wavelet_matrix.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvo::search {

namespace {
constexpr size_t kWordsPerBlock = 4;

// Inline, so that a build without a popcount instruction does not call out for every word.
inline size_t Ones(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<size_t>((x * 0x0101010101010101ULL) >> 56);
}
}  // namespace

size_t WaveletMatrix::Level::Rank1(size_t i) const {
  size_t word = i / 64;
  size_t block = word / kWordsPerBlock;
  size_t ones = block_ones[block];
  for (size_t w = block * kWordsPerBlock; w < word; ++w) {
    ones += Ones(words[w]);
  }
  if (i % 64) {
    ones += Ones(words[word] & ((std::uint64_t{1} << (i % 64)) - 1));
  }
  return ones;
}

WaveletMatrix::WaveletMatrix(std::vector<std::uint32_t>& values) : size_(values.size()) {
  std::uint32_t largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  bits_ = std::max(1, static_cast<int>(std::bit_width(largest)));
  levels_.resize(static_cast<size_t>(bits_));
  std::vector<std::uint32_t> spare;
  spare.reserve(size_ / 2 + 1);
  for (int l = 0; l < bits_; ++l) {
    BuildLevel(levels_[static_cast<size_t>(l)], bits_ - 1 - l, values, spare);
  }
  // The partitions left `values` in the order below the last level; undoing them from the
  // bottom up gives the caller its sequence back without a second copy of it.
  for (int l = bits_ - 1; l >= 0; --l) {
    UndoLevel(levels_[static_cast<size_t>(l)], values, spare);
  }
}

// Records the bit of every entry, then partitions the entries stably: zeros first. The
// smaller side goes through `spare`, the larger one is compacted in place.
void WaveletMatrix::BuildLevel(Level& level, int bit, std::vector<std::uint32_t>& values,
                               std::vector<std::uint32_t>& spare) {
  const size_t n = values.size();
  const size_t word_count = n / 64 + 1;
  level.words.assign(word_count, 0);
  level.block_ones.assign(word_count / kWordsPerBlock + 1, 0);
  size_t ones = 0;
  for (size_t i = 0; i < n; ++i) {
    if ((values[i] >> bit) & 1) {
      level.words[i / 64] |= std::uint64_t{1} << (i % 64);
      ++ones;
    }
  }
  size_t running = 0;
  for (size_t w = 0; w < word_count; ++w) {
    if (w % kWordsPerBlock == 0) {
      level.block_ones[w / kWordsPerBlock] = static_cast<std::uint32_t>(running);
    }
    running += Ones(level.words[w]);
  }
  const size_t zeros = n - ones;
  level.zeros = zeros;
  spare.clear();
  if (ones <= zeros) {
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
      if ((values[i] >> bit) & 1) {
        spare.push_back(values[i]);
      } else {
        values[out++] = values[i];
      }
    }
    std::copy(spare.begin(), spare.end(), values.begin() + static_cast<std::ptrdiff_t>(zeros));
  } else {
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
      if ((values[i] >> bit) & 1) {
        values[out++] = values[i];
      } else {
        spare.push_back(values[i]);
      }
    }
    std::memmove(values.data() + zeros, values.data(), ones * sizeof(std::uint32_t));
    std::copy(spare.begin(), spare.end(), values.begin());
  }
}

// The inverse of BuildLevel's partition: interleaves the zeros part and the ones part
// again as the level's bits say, in place, with the smaller part copied out first.
void WaveletMatrix::UndoLevel(const Level& level, std::vector<std::uint32_t>& values,
                              std::vector<std::uint32_t>& spare) const {
  const size_t n = values.size();
  const size_t zeros = level.zeros;
  const size_t ones = n - zeros;
  if (ones <= zeros) {
    // Ones to the side, zeros at the front; fill from the back: a zero is read at or
    // below the slot being written, never from a slot already written.
    spare.assign(values.begin() + static_cast<std::ptrdiff_t>(zeros), values.end());
    size_t z = zeros, o = ones;
    for (size_t i = n; i-- > 0;) {
      values[i] = level.Bit(i) ? spare[--o] : values[--z];
    }
  } else {
    // Zeros to the side, ones at the back; fill from the front: a one is read at or above
    // the slot being written.
    spare.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(zeros));
    size_t z = 0, o = zeros;
    for (size_t i = 0; i < n; ++i) {
      values[i] = level.Bit(i) ? values[o++] : spare[z++];
    }
  }
}

std::uint32_t WaveletMatrix::MinValue(size_t depth, size_t lo, size_t hi,
                                      std::uint32_t prefix) const {
  for (size_t l = depth; l < levels_.size(); ++l) {
    const Level& level = levels_[l];
    size_t lo0 = level.Rank0(lo), hi0 = level.Rank0(hi);
    prefix <<= 1;
    if (lo0 < hi0) {
      lo = lo0;
      hi = hi0;
    } else {
      lo = level.zeros + (lo - lo0);
      hi = level.zeros + (hi - hi0);
      prefix |= 1;
    }
  }
  return prefix;
}

std::optional<std::uint32_t> WaveletMatrix::NextValue(size_t lo, size_t hi, std::uint32_t x) const {
  if (lo >= hi) {
    return std::nullopt;
  }
  if (bits_ < 32 && (x >> bits_) != 0) {
    return std::nullopt;
  }
  // Follow x's bits down; wherever x has a 0 and the 1 side is not empty, note that side:
  // the deepest such side holds the smallest values above x.
  struct Branch {
    size_t depth = 0, lo = 0, hi = 0;
    std::uint32_t prefix = 0;
  };
  std::optional<Branch> best;
  std::uint32_t prefix = 0;
  for (size_t l = 0; l < levels_.size(); ++l) {
    const Level& level = levels_[l];
    const int bit = static_cast<int>((x >> (bits_ - 1 - static_cast<int>(l))) & 1U);
    size_t lo0 = level.Rank0(lo), hi0 = level.Rank0(hi);
    size_t lo1 = level.zeros + (lo - lo0), hi1 = level.zeros + (hi - hi0);
    if (bit == 0) {
      if (lo1 < hi1) {
        best = Branch{l + 1, lo1, hi1, (prefix << 1) | 1};
      }
      lo = lo0;
      hi = hi0;
    } else {
      lo = lo1;
      hi = hi1;
    }
    prefix = (prefix << 1) | static_cast<std::uint32_t>(bit);
    if (lo >= hi) {
      break;
    }
  }
  if (lo < hi) {
    return x;
  }
  if (!best) {
    return std::nullopt;
  }
  return MinValue(best->depth, best->lo, best->hi, best->prefix);
}

}  // namespace kelvo::search
