/*
 * Searches the body for byte strings from a given position. FindDelimiter first asks whether the
 * last recorded miss already settles the question, then scans directly or, once fallbacks_ reaches
 * its threshold and the delimiter itself lies in the body, uses an index built on first need.
 */
#include "parse/body_search.h"

#include <cstring>

namespace kelvo::parse {

size_t BodySearch::Find(std::string_view needle, size_t from) const {
  if (from > body_.size()) return npos;
  if (needle.empty()) return from;
  const void* hit = memmem(body_.data() + from, body_.size() - from, needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const std::uint8_t*>(hit) - body_.data()) : npos;
}

// Requires miss_ to be set. Equal position and length prove equal bytes; otherwise the bytes
// decide, since the same text can stand at two positions.
bool BodySearch::SameAsMiss(const Delimiter& delimiter) const {
  if (delimiter.bytes.size() != miss_->length) return false;
  if (delimiter.body_pos && miss_->body_pos && *delimiter.body_pos == *miss_->body_pos) return true;
  std::string_view missed =
      miss_->body_pos
          ? std::string_view(reinterpret_cast<const char*>(body_.data() + *miss_->body_pos),
                             miss_->length)
          : std::string_view(miss_->bytes);
  return missed == delimiter.bytes;
}

size_t BodySearch::FindDelimiter(const Delimiter& delimiter, size_t from) {
  // A miss from 100 also answers a search from 250, but not one from 50, where a hit could start
  // before 100.
  if (miss_ && from >= miss_->from && SameAsMiss(delimiter)) return npos;
  size_t hit = npos;
  if (delimiter.body_pos && !delimiter.bytes.empty() && fallbacks_ >= kFallbacksBeforeIndex) {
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
  if (from >= body_.size()) return npos;
  // Set before building, so a build that yields no index is not repeated.
  if (!dash_index_tried_) {
    dash_index_tried_ = true;
    dash_index_ = DashLineIndex::Build(body_);
  }
  if (dash_index_ && DashLineIndex::Answers(body_.subspan(pos, length)))
    return dash_index_->FindNext(pos, length, from);
  if (!index_) index_ = std::make_unique<OccurrenceIndex>(body_);
  return index_->FindNext(pos, length, from);
}

}  // namespace kelvo::parse
