// BodySearch: the exact, case-sensitive searches of the walk over the body bytes. Plain
// searches are linear (two-way); delimiters that are substrings of the body itself go
// through an occurrence index once fallbacks pile up, and a search known to have failed
// is not repeated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "parse/occurrence_index.h"

namespace kelvo::parse {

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
  // Counts a fallback: past a few of them, delimiter searches use the index.
  void NoteFallback() { ++fallbacks_; }

 private:
  static constexpr int kFallbacksBeforeIndex = 8;
  std::span<const std::uint8_t> body_;
  int fallbacks_ = 0;
  std::unique_ptr<OccurrenceIndex> index_;
  // The last failed delimiter search: that delimiter does not occur at or after `from`.
  struct Miss {
    std::string needle;
    size_t from;
  };
  std::optional<Miss> miss_;
};

}  // namespace kelvo::parse
