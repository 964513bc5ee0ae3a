#include "parse/body_search.h"

#include <cstring>
#include <string>

namespace kelvo::parse {

size_t BodySearch::Find(std::string_view needle, size_t from) const {
  if (from > body_.size()) return npos;
  if (needle.empty()) return from;
  const void* hit = memmem(body_.data() + from, body_.size() - from, needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const std::uint8_t*>(hit) - body_.data()) : npos;
}

size_t BodySearch::FindDelimiter(const Delimiter& delimiter, size_t from) {
  if (miss_ && from >= miss_->from && miss_->needle == delimiter.bytes) return npos;
  size_t hit = npos;
  if (delimiter.body_pos && !delimiter.bytes.empty() && fallbacks_ >= kFallbacksBeforeIndex) {
    if (!index_) index_ = std::make_unique<OccurrenceIndex>(body_);
    hit = from >= body_.size() ? npos : index_->FindNext(*delimiter.body_pos, delimiter.bytes.size(), from);
  } else {
    hit = Find(delimiter.bytes, from);
  }
  if (hit == npos) miss_ = Miss{std::string(delimiter.bytes), from};
  return hit;
}

}  // namespace kelvo::parse
