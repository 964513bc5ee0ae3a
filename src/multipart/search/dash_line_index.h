// DashLineIndex: next-occurrence searches for delimiters that begin with "----" and hold
// no CR LF, which is what the walk's fallback takes as its delimiter. Such a delimiter can
// only occur where "----" starts, and then as a prefix of the text from there to the end
// of that line (through the CR of its CR LF), so only those places are sorted: cheap when
// "----" is rare, as in every body that piles up fallbacks line by line. Build refuses
// bodies where the places are dense or sorting them costs more than a few passes over the
// body; the full OccurrenceIndex answers those. Holds a view of the body, which must
// outlive it. One walk at a time: a query remembers its pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "multipart/search/wavelet_matrix.h"

namespace kelvo::search {

class DashLineIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The index, or null when this body is better served by the full index.
  static std::unique_ptr<DashLineIndex> Build(std::span<const std::uint8_t> body);
  // True when the index answers for `pattern`: it begins with "----", has no CR LF.
  static bool Answers(std::span<const std::uint8_t> pattern);

  // The first position >= `from` where body[pattern_pos, pattern_pos + length) occurs, or
  // npos. REQUIRES: Answers() for that pattern.
  size_t FindNext(size_t pattern_pos, size_t length, size_t from) const;

  DashLineIndex(const DashLineIndex&) = delete;
  DashLineIndex& operator=(const DashLineIndex&) = delete;

 private:
  DashLineIndex(std::span<const std::uint8_t> body, std::vector<std::uint32_t> starts,
                std::vector<std::uint32_t> ends, std::vector<std::uint32_t> order,
                std::vector<std::uint32_t> shared);
  int Compare(std::uint32_t place, std::span<const std::uint8_t> pattern) const;
  // Sets last_lo_/last_hi_: the block of order_ whose line texts begin with the pattern.
  void FindBlock(size_t pattern_pos, size_t length) const;

  std::span<const std::uint8_t> body_;
  std::vector<std::uint32_t> starts_;  // every "----" position, ascending
  std::vector<std::uint32_t> ends_;    // for each, the end of its line text
  std::vector<std::uint32_t> order_;   // indexes into starts_, by their line text
  std::vector<std::uint32_t> rank_;    // for each index into starts_, its place in order_
  std::vector<std::uint32_t> shared_;  // shared_[i]: common start of order_[i - 1] and [i]
  mutable std::optional<WaveletMatrix> by_text_;  // built for the first wide block
  mutable size_t last_pos_ = npos, last_length_ = 0, last_lo_ = 0, last_hi_ = 0;
};

}  // namespace kelvo::search
