// DashLineIndex: next-occurrence searches for delimiters that begin with "----" and hold
// no CR LF, which is what the walk's fallback takes as its delimiter. Such a pattern is k
// dashes and a rest that does not begin with a dash; it can only occur k bytes before the
// end of a run of at least k dashes, where the text from the run's end to the end of its
// line (through the CR of its CR LF) begins with the rest. So one entry per run of dashes
// is enough, however long the runs are: the runs are sorted by that text (and, among equal
// texts, longest first), about 24 bytes a run, built in linear memory. Build refuses
// bodies where sorting the runs costs more than a few passes over the body, and a search
// answers nullopt for a pattern whose block holds too many distinct texts that each begin
// with short runs; the full OccurrenceIndex answers those. Holds a view of the body,
// which must outlive it. One walk at a time: a query remembers its pattern.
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
  // npos; nullopt when the full index should answer instead. REQUIRES: Answers() for that
  // pattern.
  std::optional<size_t> FindNext(size_t pattern_pos, size_t length, size_t from) const;

  DashLineIndex(const DashLineIndex&) = delete;
  DashLineIndex& operator=(const DashLineIndex&) = delete;

 private:
  // A run in the sorted table, with the first eight bytes of its text (12 bytes a run).
  struct Sorted {
    std::uint32_t key_high = 0, key_low = 0, run = 0;
    Sorted() = default;
    Sorted(std::uint64_t key, std::uint32_t r)
        : key_high(static_cast<std::uint32_t>(key >> 32)),
          key_low(static_cast<std::uint32_t>(key)),
          run(r) {}
    std::uint64_t key() const { return (std::uint64_t{key_high} << 32) | key_low; }
  };
  DashLineIndex(std::span<const std::uint8_t> body, std::vector<std::uint32_t> starts,
                std::vector<std::uint32_t> ends, std::vector<std::uint32_t> tails,
                std::vector<Sorted> order);
  std::uint32_t RunLength(std::uint32_t run) const { return ends_[run] - starts_[run]; }
  std::uint32_t TailLength(std::uint32_t run) const { return tails_[run] - ends_[run]; }
  int Compare(std::uint32_t run, std::span<const std::uint8_t> rest) const;
  bool SameTail(std::uint32_t a, std::uint32_t b) const;
  // Sets last_lo_/last_hi_: the block of order_ whose texts begin with the rest.
  void FindBlock(size_t rest_pos, size_t length) const;
  // The first run >= `run` of at least `dashes` dashes, or npos.
  size_t FirstLongRun(size_t run, std::uint32_t dashes) const;
  // The smallest run >= `run` among order_[lo, hi) of at least `dashes` dashes, where
  // that range is one text, longest runs first.
  size_t FirstInGroup(size_t lo, size_t hi, size_t run, std::uint32_t dashes) const;
  // The smallest run >= `run` of the block last found with at least `dashes` dashes, or
  // npos; `unsure` when too many shorter runs came first to tell.
  size_t FirstLongEnough(size_t run, std::uint32_t dashes, bool& unsure) const;
  // The runs of order_, for "the smallest run >= r" within a block: built on first use.
  const WaveletMatrix& ByText() const;

  std::span<const std::uint8_t> body_;
  std::vector<std::uint32_t> starts_;  // every run of four or more dashes, ascending
  std::vector<std::uint32_t> ends_;    // for each, where its dashes end
  std::vector<std::uint32_t> tails_;   // for each, the end of the text after it
  std::vector<Sorted> order_;          // runs by that text, then longest first
  // A tree of the longest run over spans of runs, for patterns of dashes alone: built for
  // the first of them.
  void BuildLongest() const;
  mutable std::vector<std::uint32_t> longest_;
  mutable size_t leaves_ = 0;
  mutable std::optional<WaveletMatrix> by_text_;  // built for the first wide block
  mutable size_t last_pos_ = npos, last_length_ = 0, last_lo_ = 0, last_hi_ = 0;
};

}  // namespace kelvo::search
