#include "multipart/search/body_search.h"

#include <cstring>

namespace kelvo::search {

namespace {

// Needles up to this long are found by their first byte (memchr) and a compare: no setup
// per call, which the walk's many short searches ("----", CR LF, the header end) would
// pay for every part, and at most this many compared bytes per body byte.
constexpr size_t kShortNeedle = 16;

const std::uint8_t* FindShort(const std::uint8_t* p, const std::uint8_t* end,
                              std::string_view needle) {
  const auto first = static_cast<unsigned char>(needle[0]);
  while (static_cast<size_t>(end - p) >= needle.size()) {
    p = static_cast<const std::uint8_t*>(
        std::memchr(p, first, static_cast<size_t>(end - p) - needle.size() + 1));
    if (!p) {
      return nullptr;
    }
    if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) {
      return p;
    }
    ++p;
  }
  return nullptr;
}

}  // namespace

size_t BodySearch::Find(std::string_view needle, size_t from) const {
  if (from > body_.size()) {
    return npos;
  }
  if (needle.empty()) {
    return from;
  }
  if (from == body_.size()) {
    return npos;  // nothing left to search (an empty body has no data to point into)
  }
  const std::uint8_t* begin = body_.data() + from;
  const std::uint8_t* end = body_.data() + body_.size();
  const void* hit = needle.size() <= kShortNeedle
                        ? FindShort(begin, end, needle)
                        : memmem(begin, body_.size() - from, needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const std::uint8_t*>(hit) - body_.data()) : npos;
}

bool BodySearch::SameAsMiss(const Delimiter& delimiter) const {
  if (delimiter.bytes.size() != miss_->length) {
    return false;
  }
  if (delimiter.body_pos && miss_->body_pos && *delimiter.body_pos == *miss_->body_pos) {
    return true;
  }
  std::string_view missed =
      miss_->body_pos
          ? std::string_view(reinterpret_cast<const char*>(body_.data() + *miss_->body_pos),
                             miss_->length)
          : std::string_view(miss_->bytes);
  return missed == delimiter.bytes;
}

size_t BodySearch::FindDelimiter(const Delimiter& delimiter, size_t from) {
  if (miss_ && from >= miss_->from && SameAsMiss(delimiter)) {
    return npos;
  }
  // The walk looks for the delimiter again where it found it, to read the next part.
  const size_t length = delimiter.bytes.size();
  if (from <= body_.size() && body_.size() - from >= length && length > 0 &&
      std::memcmp(body_.data() + from, delimiter.bytes.data(), length) == 0) {
    return from;
  }
  size_t hit = npos;
  if (delimiter.body_pos && !delimiter.bytes.empty() && fallbacks_ >= kFallbacksBeforeDashIndex) {
    hit = IndexedFind(*delimiter.body_pos, delimiter.bytes.size(), from);
  } else {
    hit = Find(delimiter.bytes, from);
  }
  if (hit == npos) {
    miss_ = Miss{delimiter.body_pos ? std::string() : std::string(delimiter.bytes),
                 delimiter.body_pos, delimiter.bytes.size(), from};
  }
  return hit;
}

size_t BodySearch::IndexedFind(size_t pos, size_t length, size_t from) {
  if (from >= body_.size()) {
    return npos;
  }
  if (!dash_index_tried_) {
    dash_index_tried_ = true;
    dash_index_ = DashLineIndex::Build(body_);
  }
  if (dash_index_ && DashLineIndex::Answers(body_.subspan(pos, length))) {
    if (std::optional<size_t> hit = dash_index_->FindNext(pos, length, from)) {
      return *hit;
    }
  }
  if (fallbacks_ < kFallbacksBeforeIndex) {
    return Find({reinterpret_cast<const char*>(body_.data() + pos), length}, from);
  }
  if (!index_) {
    index_ = std::make_unique<OccurrenceIndex>(body_);
  }
  return index_->FindNext(pos, length, from);
}

}  // namespace kelvo::search
