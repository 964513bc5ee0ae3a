#include "multipart/search/occurrence_index.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "multipart/search/wavelet_matrix.h"

namespace kelvo::search {

namespace {

// Suffix arrays here hold 32-bit positions; a larger body (the request's 32-bit length
// rules it out) is answered by plain scans.
constexpr size_t kLargestIndexedBody =
    static_cast<size_t>(std::numeric_limits<std::int32_t>::max());

}  // namespace

struct OccurrenceIndex::Impl {
  std::span<const std::uint8_t> body;
  std::vector<std::uint32_t> suffixes;  // suffix array: start positions in suffix order
  std::optional<WaveletMatrix> starts;  // the same positions, for "smallest >= from"
  // The block of suffixes that begin with the pattern asked for last.
  mutable size_t last_pos = npos, last_length = 0, last_lo = 0, last_hi = 0;

  // <0, 0, >0: how the suffix at `start`, cut to the pattern's length, compares to it.
  int Compare(size_t start, std::string_view pattern) const {
    size_t available = body.size() - start;
    size_t k = std::min(available, pattern.size());
    int c = std::memcmp(body.data() + start, pattern.data(), k);
    if (c != 0) {
      return c;
    }
    return available < pattern.size() ? -1 : 0;
  }

  void FindBlock(size_t pattern_pos, size_t length) const {
    if (pattern_pos == last_pos && length == last_length) {
      return;
    }
    std::string_view pattern(reinterpret_cast<const char*>(body.data() + pattern_pos), length);
    auto lo = std::partition_point(suffixes.begin(), suffixes.end(),
                                   [&](std::uint32_t s) { return Compare(s, pattern) < 0; });
    auto hi = std::partition_point(lo, suffixes.end(),
                                   [&](std::uint32_t s) { return Compare(s, pattern) == 0; });
    last_pos = pattern_pos;
    last_length = length;
    last_lo = static_cast<size_t>(lo - suffixes.begin());
    last_hi = static_cast<size_t>(hi - suffixes.begin());
  }

  size_t Scan(size_t pattern_pos, size_t length, size_t from) const {
    const void* hit =
        memmem(body.data() + from, body.size() - from, body.data() + pattern_pos, length);
    return hit ? static_cast<size_t>(static_cast<const std::uint8_t*>(hit) - body.data()) : npos;
  }
};

OccurrenceIndex::OccurrenceIndex(std::span<const std::uint8_t> body)
    : impl_(std::make_unique<Impl>()) {
  impl_->body = body;
  if (body.empty() || body.size() > kLargestIndexedBody) {
    return;
  }
  impl_->suffixes.resize(body.size());
  static_assert(sizeof(saidx_t) == sizeof(std::uint32_t));
  if (divsufsort(body.data(), reinterpret_cast<saidx_t*>(impl_->suffixes.data()),
                 static_cast<saidx_t>(body.size())) != 0) {
    throw std::bad_alloc();
  }
  impl_->starts.emplace(impl_->suffixes);
}

OccurrenceIndex::~OccurrenceIndex() = default;

size_t OccurrenceIndex::FindNext(size_t pattern_pos, size_t length, size_t from) const {
  const Impl& x = *impl_;
  if (from >= x.body.size() || length > x.body.size() - from) {
    return npos;
  }
  if (!x.starts) {
    return x.Scan(pattern_pos, length, from);
  }
  x.FindBlock(pattern_pos, length);
  auto hit = x.starts->NextValue(x.last_lo, x.last_hi, static_cast<std::uint32_t>(from));
  return hit ? *hit : npos;
}

}  // namespace kelvo::search
