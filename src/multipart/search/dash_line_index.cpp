#include "multipart/search/dash_line_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kelvo::search {

namespace {

constexpr char kDashes[] = "----";
constexpr size_t kDashCount = 4;
// Past one "----" place per this many bytes (and a few more) the places overlap in runs of
// dashes, and sorting them is the full suffix sort again, only slower.
constexpr size_t kBytesPerPlace = 4;
constexpr size_t kSparePlaces = 64;
// Sorting may compare at most this many bytes per body byte before the full index, with
// its O(n log n) bound, is the better deal.
constexpr size_t kCompareBudgetPerByte = 16;

// A block of line texts up to this wide is found and read by walking along it.
constexpr int kWidenSteps = 16;

struct OverBudget {};

const std::uint8_t* FindBytes(const std::uint8_t* from, const std::uint8_t* end, const char* needle,
                              size_t size) {
  if (from >= end) {
    return nullptr;
  }
  return static_cast<const std::uint8_t*>(
      memmem(from, static_cast<size_t>(end - from), needle, size));
}

// memcmp in steps, charging `budget` for every step that compared equal: two texts with a
// long common start cost what they share, and past the budget sorting gives up.
int CompareCharged(const std::uint8_t* a, const std::uint8_t* b, size_t size, size_t& budget) {
  constexpr size_t kStep = 64;
  for (size_t off = 0; off < size; off += kStep) {
    size_t k = std::min(kStep, size - off);
    int c = std::memcmp(a + off, b + off, k);
    if (c != 0) {
      return c;
    }
    if (k > budget) {
      throw OverBudget{};
    }
    budget -= k;
  }
  return 0;
}

// Up to eight bytes of body[from, end) as a big-endian number, zeros past `end`: ordering
// by it never contradicts ordering by the text, since a text that ends sorts first.
std::uint64_t LeadingKey(const std::uint8_t* base, size_t from, size_t end) {
  std::uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (from + i < end ? base[from + i] : 0);
  }
  return key;
}

// The length of the common start of a and b (at most `size`), charged like CompareCharged.
size_t CommonStart(const std::uint8_t* a, const std::uint8_t* b, size_t size, size_t& budget) {
  size_t off = 0;
  while (off + 8 <= size) {
    std::uint64_t x, y;
    std::memcpy(&x, a + off, 8);
    std::memcpy(&y, b + off, 8);
    if (x != y) {
      break;
    }
    if (budget < 8) {
      throw OverBudget{};
    }
    budget -= 8;
    off += 8;
  }
  while (off < size && a[off] == b[off]) {
    ++off;
  }
  return off;
}

}  // namespace

bool DashLineIndex::Answers(std::span<const std::uint8_t> pattern) {
  if (pattern.size() < kDashCount || std::memcmp(pattern.data(), kDashes, kDashCount) != 0) {
    return false;
  }
  return FindBytes(pattern.data(), pattern.data() + pattern.size(), "\r\n", 2) == nullptr;
}

std::unique_ptr<DashLineIndex> DashLineIndex::Build(std::span<const std::uint8_t> body) {
  const size_t n = body.size();
  if (n > std::numeric_limits<std::int32_t>::max()) {
    return nullptr;
  }
  const std::uint8_t* base = body.data();
  const std::uint8_t* end = base + n;

  std::vector<std::uint32_t> starts;
  for (const std::uint8_t* p = FindBytes(base, end, kDashes, kDashCount); p;
       p = FindBytes(p + 1, end, kDashes, kDashCount)) {
    starts.push_back(static_cast<std::uint32_t>(p - base));
    if (starts.size() > n / kBytesPerPlace + kSparePlaces) {
      return nullptr;
    }
  }

  // A place's line text runs to its next CR LF and takes the CR with it; without a CR LF
  // it runs to the end of the body.
  std::vector<std::uint32_t> ends(starts.size());
  const std::uint8_t* crlf = nullptr;
  bool no_more_crlf = false;
  for (size_t i = 0; i < starts.size(); ++i) {
    const std::uint8_t* place = base + starts[i];
    if (!no_more_crlf && (!crlf || crlf < place)) {
      crlf = FindBytes(place, end, "\r\n", 2);
      no_more_crlf = crlf == nullptr;
    }
    ends[i] =
        no_more_crlf ? static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(crlf - base + 1);
  }

  // Sort by the eight bytes after the dashes first (cheap, and enough for lines that
  // differ early), then by the whole line text.
  struct Keyed {
    std::uint64_t key;
    std::uint32_t place;
  };
  std::vector<Keyed> keyed(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    keyed[i] = {LeadingKey(base, starts[i] + kDashCount, ends[i]), static_cast<std::uint32_t>(i)};
  }
  size_t budget = kCompareBudgetPerByte * n + 64;
  auto less = [&](const Keyed& x, const Keyed& y) {
    if (x.key != y.key) {
      return x.key < y.key;
    }
    std::uint32_t a = x.place, b = y.place;
    size_t la = ends[a] - starts[a], lb = ends[b] - starts[b];
    int c = CompareCharged(base + starts[a], base + starts[b], std::min(la, lb), budget);
    return c != 0 ? c < 0 : la < lb;
  };
  try {
    std::sort(keyed.begin(), keyed.end(), less);
  } catch (const OverBudget&) {
    return nullptr;
  }
  std::vector<std::uint32_t> order(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    order[i] = keyed[i].place;
  }
  keyed = {};

  // How far neighbours in that order agree: a fallback line that no other line begins
  // with is then known to be alone without reading the body again.
  std::vector<std::uint32_t> shared(order.size(), 0);
  try {
    for (size_t i = 1; i < order.size(); ++i) {
      std::uint32_t a = order[i - 1], b = order[i];
      shared[i] = static_cast<std::uint32_t>(
          CommonStart(base + starts[a], base + starts[b],
                      std::min(ends[a] - starts[a], ends[b] - starts[b]), budget));
    }
  } catch (const OverBudget&) {
    return nullptr;
  }
  return std::unique_ptr<DashLineIndex>(new DashLineIndex(body, std::move(starts), std::move(ends),
                                                          std::move(order), std::move(shared)));
}

DashLineIndex::DashLineIndex(std::span<const std::uint8_t> body, std::vector<std::uint32_t> starts,
                             std::vector<std::uint32_t> ends, std::vector<std::uint32_t> order,
                             std::vector<std::uint32_t> shared)
    : body_(body),
      starts_(std::move(starts)),
      ends_(std::move(ends)),
      order_(std::move(order)),
      rank_(order_.size()),
      shared_(std::move(shared)) {
  for (size_t i = 0; i < order_.size(); ++i) {
    rank_[order_[i]] = static_cast<std::uint32_t>(i);
  }
}

int DashLineIndex::Compare(std::uint32_t place, std::span<const std::uint8_t> pattern) const {
  size_t available = ends_[place] - starts_[place];
  size_t k = std::min(available, pattern.size());
  int c = std::memcmp(body_.data() + starts_[place], pattern.data(), k);
  if (c != 0) {
    return c;
  }
  return available < pattern.size() ? -1 : 0;
}

void DashLineIndex::FindBlock(size_t pattern_pos, size_t length) const {
  if (pattern_pos == last_pos_ && length == last_length_) {
    return;
  }
  last_pos_ = pattern_pos;
  last_length_ = length;
  // The pattern starts at a "----" place and begins that place's line text, so the block
  // holds the place itself: widen from there while neighbours share the pattern's length,
  // and search the body only for a block wider than a few entries.
  auto own =
      std::lower_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(pattern_pos));
  const size_t r = rank_[static_cast<size_t>(own - starts_.begin())];
  size_t lo = r, hi = r + 1;
  for (int steps = 0; steps < kWidenSteps && lo > 0 && shared_[lo] >= length; ++steps) {
    --lo;
  }
  for (int steps = 0; steps < kWidenSteps && hi < order_.size() && shared_[hi] >= length; ++steps) {
    ++hi;
  }
  auto pattern = body_.subspan(pattern_pos, length);
  if (lo > 0 && shared_[lo] >= length) {
    lo = static_cast<size_t>(
        std::partition_point(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(lo),
                             [&](std::uint32_t i) { return Compare(i, pattern) < 0; }) -
        order_.begin());
  }
  if (hi < order_.size() && shared_[hi] >= length) {
    hi = static_cast<size_t>(
        std::partition_point(order_.begin() + static_cast<std::ptrdiff_t>(hi), order_.end(),
                             [&](std::uint32_t i) { return Compare(i, pattern) == 0; }) -
        order_.begin());
  }
  last_lo_ = lo;
  last_hi_ = hi;
}

size_t DashLineIndex::FindNext(size_t pattern_pos, size_t length, size_t from) const {
  if (from >= body_.size()) {
    return npos;
  }
  FindBlock(pattern_pos, length);
  if (last_hi_ - last_lo_ <= static_cast<size_t>(kWidenSteps)) {
    size_t best = npos;
    for (size_t i = last_lo_; i < last_hi_; ++i) {
      size_t at = starts_[order_[i]];
      if (at >= from && at < best) {
        best = at;
      }
    }
    return best;
  }
  if (!by_text_) {
    std::vector<std::uint32_t> values = order_;
    by_text_.emplace(values);
  }
  auto first = std::lower_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(from));
  auto hit =
      by_text_->NextValue(last_lo_, last_hi_, static_cast<std::uint32_t>(first - starts_.begin()));
  return hit ? starts_[*hit] : npos;
}

}  // namespace kelvo::search
