// OccurrenceIndex: answers "where does this substring of the body occur next, at or after
// a position" in O(length * log n) time, for walks whose fallback searches would otherwise
// scan the rest of the body again and again. Built once over the whole body, on demand:
// a suffix array (O(n log n)) and a wavelet matrix over it, about 8 bytes per body byte
// (10 while building). Holds a view of the body, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kelvo::search {

class OccurrenceIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  explicit OccurrenceIndex(std::span<const std::uint8_t> body);
  ~OccurrenceIndex();
  OccurrenceIndex(const OccurrenceIndex&) = delete;
  OccurrenceIndex& operator=(const OccurrenceIndex&) = delete;

  // The first position >= `from` where body[pattern_pos, pattern_pos + length) occurs
  // again, or npos. REQUIRES: the pattern lies inside the body and length > 0. Asking for
  // the same pattern again (only `from` changing) skips the search for its suffixes.
  size_t FindNext(size_t pattern_pos, size_t length, size_t from) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::search
