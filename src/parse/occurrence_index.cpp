// Placeholder: a plain scan until the suffix-array index lands.
#include "parse/occurrence_index.h"

#include <cstring>

namespace kelvo::parse {

struct OccurrenceIndex::Impl {
  std::span<const std::uint8_t> body;
};

// Keeps a view, not a copy: the body's bytes must outlive the index.
OccurrenceIndex::OccurrenceIndex(std::span<const std::uint8_t> body) : impl_(std::make_unique<Impl>()) {
  impl_->body = body;
}
OccurrenceIndex::~OccurrenceIndex() = default;

// The pattern is itself a stretch of the body, so pattern_pos + length must lie within it. In
// "abXab", pattern 0 of length 2 sought from 1 gives 3, counted from the body's start.
size_t OccurrenceIndex::FindNext(size_t pattern_pos, size_t length, size_t from) const {
  auto b = impl_->body;
  if (from >= b.size()) return npos;
  const void* hit = memmem(b.data() + from, b.size() - from, b.data() + pattern_pos, length);
  return hit ? static_cast<size_t>(static_cast<const std::uint8_t*>(hit) - b.data()) : npos;
}

}  // namespace kelvo::parse
