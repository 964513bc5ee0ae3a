// WaveletMatrix: a static sequence of unsigned 32-bit values that answers "the smallest
// value >= x among the entries in positions [lo, hi)" in O(log of the largest value), for
// the occurrence indexes over the body. About 1.1 bits per entry and level (one level per
// bit of the largest value). Immutable after construction; safe to read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::search {

class WaveletMatrix {
 public:
  // Builds over `values` and hands them back unchanged; the build needs one extra buffer of
  // half their size.
  explicit WaveletMatrix(std::vector<std::uint32_t>& values);

  size_t size() const { return size_; }
  // The smallest value >= `x` among positions [lo, hi), or nullopt when there is none.
  // REQUIRES: lo <= hi <= size().
  std::optional<std::uint32_t> NextValue(size_t lo, size_t hi, std::uint32_t x) const;

 private:
  // One level: the bit of every entry, in the order of that level, with a count of the
  // ones before every block of four words for rank.
  struct Level {
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> block_ones;
    size_t zeros = 0;
    size_t Rank1(size_t i) const;
    size_t Rank0(size_t i) const { return i - Rank1(i); }
    bool Bit(size_t i) const { return (words[i / 64] >> (i % 64)) & 1; }
  };
  void BuildLevel(Level& level, int bit, std::vector<std::uint32_t>& values,
                  std::vector<std::uint32_t>& spare);
  void UndoLevel(const Level& level, std::vector<std::uint32_t>& values,
                 std::vector<std::uint32_t>& spare) const;
  std::uint32_t MinValue(size_t depth, size_t lo, size_t hi, std::uint32_t prefix) const;

  size_t size_ = 0;
  int bits_ = 0;
  std::vector<Level> levels_;  // levels_[0] holds the highest bit
};

}  // namespace kelvo::search
