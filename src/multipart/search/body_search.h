// BodySearch: the exact, case-sensitive searches of the walk over the body bytes. Plain
// searches are linear (two-way); delimiters that are substrings of the body itself go
// through an index once fallbacks pile up, and a search known to have failed is not
// repeated. Every search that succeeds costs about the distance it covers, and the walk
// moves past that distance, so a whole walk stays within O(n log n) of the body's length.
// Holds a view of the body, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "multipart/search/dash_line_index.h"
#include "multipart/search/occurrence_index.h"

namespace kelvo::search {

class BodySearch {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  explicit BodySearch(std::span<const std::uint8_t> body) : body_(body) {}

  // First occurrence of `needle` at or after `from`, or npos.
  size_t Find(std::string_view needle, size_t from) const;

  // The delimiter: a byte string, which may also be known to stand in the body at `pos`.
  struct Delimiter {
    std::string_view bytes;
    std::optional<size_t> body_pos;
  };
  size_t FindDelimiter(const Delimiter& delimiter, size_t from);
  // Counts a fallback: past a few of them, delimiter searches use an index.
  void NoteFallback() { ++fallbacks_; }

 private:
  // A wrong boundary costs one fallback and is common: plain scans serve it. A second
  // fallback starts the cheap index of "----" places; the full index waits for more.
  static constexpr int kFallbacksBeforeDashIndex = 2;
  static constexpr int kFallbacksBeforeIndex = 8;
  // A search for body[pos, pos + length) through the indexes, built on first use: the
  // index of "----" places when it answers for the pattern, else the full one once enough
  // fallbacks piled up, else a plain scan.
  size_t IndexedFind(size_t pos, size_t length, size_t from);
  bool SameAsMiss(const Delimiter& delimiter) const;

  std::span<const std::uint8_t> body_;
  int fallbacks_ = 0;
  bool dash_index_tried_ = false;
  std::unique_ptr<DashLineIndex> dash_index_;
  std::unique_ptr<OccurrenceIndex> index_;
  // The last failed delimiter search: that delimiter does not occur at or after `from`.
  // A delimiter that stands in the body is remembered by its place, not copied.
  struct Miss {
    std::string bytes;
    std::optional<size_t> body_pos;
    size_t length = 0;
    size_t from = 0;
  };
  std::optional<Miss> miss_;
};

}  // namespace kelvo::search
