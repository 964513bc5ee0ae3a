#include "multipart/search/dash_line_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kelvo::search {

namespace {

constexpr char kDashes[] = "----";
constexpr size_t kDashCount = 4;
// Past one run of dashes per this many bytes (and a few more) the index would take more
// than about a byte per body byte (small bodies aside); the full index is then the better
// deal.
constexpr size_t kBytesPerRun = 32;
constexpr size_t kSpareRuns = 1024;
// Sorting may compare at most this many bytes per body byte before the full index, with
// its O(n log n) bound, is the better deal.
constexpr size_t kCompareBudgetPerByte = 16;

// A block of texts up to this wide is read entry by entry.
constexpr size_t kSmallBlock = 16;
// A rest that begins more distinct texts than this is left to the full index: each costs
// a search of its own.
constexpr int kMaxTexts = 16;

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

  // The leftmost "----" after a run's end starts the next run of four or more.
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> ends;
  for (const std::uint8_t* p = FindBytes(base, end, kDashes, kDashCount); p;) {
    const std::uint8_t* q = p + kDashCount;
    while (q < end && *q == '-') {
      ++q;
    }
    starts.push_back(static_cast<std::uint32_t>(p - base));
    ends.push_back(static_cast<std::uint32_t>(q - base));
    if (starts.size() > n / kBytesPerRun + kSpareRuns) {
      return nullptr;
    }
    p = FindBytes(q, end, kDashes, kDashCount);
  }

  // The text after a run runs to its next CR LF and takes the CR with it; without a CR LF
  // it runs to the end of the body.
  std::vector<std::uint32_t> tails(starts.size());
  const std::uint8_t* crlf = nullptr;
  bool no_more_crlf = false;
  for (size_t i = 0; i < starts.size(); ++i) {
    const std::uint8_t* after = base + ends[i];
    if (!no_more_crlf && (!crlf || crlf < after)) {
      crlf = FindBytes(after, end, "\r\n", 2);
      no_more_crlf = crlf == nullptr;
    }
    tails[i] =
        no_more_crlf ? static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(crlf - base + 1);
  }

  // Sort by the first eight bytes of the text (cheap, and enough for lines that differ
  // early), then by the whole text, then longest run first.
  struct Keyed {
    std::uint64_t key;
    std::uint32_t run;
  };
  std::vector<Keyed> keyed(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    keyed[i] = {LeadingKey(base, ends[i], tails[i]), static_cast<std::uint32_t>(i)};
  }
  size_t budget = kCompareBudgetPerByte * n + 64;
  auto less = [&](const Keyed& x, const Keyed& y) {
    if (x.key != y.key) {
      return x.key < y.key;
    }
    std::uint32_t a = x.run, b = y.run;
    size_t la = tails[a] - ends[a], lb = tails[b] - ends[b];
    int c = CompareCharged(base + ends[a], base + ends[b], std::min(la, lb), budget);
    if (c != 0) {
      return c < 0;
    }
    if (la != lb) {
      return la < lb;
    }
    const std::uint32_t da = ends[a] - starts[a], db = ends[b] - starts[b];
    return da != db ? da > db : a < b;
  };
  try {
    std::sort(keyed.begin(), keyed.end(), less);
  } catch (const OverBudget&) {
    return nullptr;
  }
  std::vector<std::uint32_t> order(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    order[i] = keyed[i].run;
  }
  keyed = {};
  return std::unique_ptr<DashLineIndex>(new DashLineIndex(body, std::move(starts), std::move(ends),
                                                          std::move(tails), std::move(order)));
}

DashLineIndex::DashLineIndex(std::span<const std::uint8_t> body, std::vector<std::uint32_t> starts,
                             std::vector<std::uint32_t> ends, std::vector<std::uint32_t> tails,
                             std::vector<std::uint32_t> order)
    : body_(body),
      starts_(std::move(starts)),
      ends_(std::move(ends)),
      tails_(std::move(tails)),
      order_(std::move(order)) {
  leaves_ = 1;
  while (leaves_ < starts_.size()) {
    leaves_ *= 2;
  }
  longest_.assign(2 * leaves_, 0);
  for (size_t i = 0; i < starts_.size(); ++i) {
    longest_[leaves_ + i] = RunLength(static_cast<std::uint32_t>(i));
  }
  for (size_t i = leaves_ - 1; i >= 1; --i) {
    longest_[i] = std::max(longest_[2 * i], longest_[2 * i + 1]);
  }
}

int DashLineIndex::Compare(std::uint32_t run, std::span<const std::uint8_t> rest) const {
  const size_t available = TailLength(run);
  const size_t k = std::min(available, rest.size());
  const int c = std::memcmp(body_.data() + ends_[run], rest.data(), k);
  if (c != 0) {
    return c;
  }
  return available < rest.size() ? -1 : 0;
}

bool DashLineIndex::SameTail(std::uint32_t a, std::uint32_t b) const {
  return TailLength(a) == TailLength(b) &&
         std::memcmp(body_.data() + ends_[a], body_.data() + ends_[b], TailLength(a)) == 0;
}

void DashLineIndex::FindBlock(size_t rest_pos, size_t length) const {
  if (rest_pos == last_pos_ && length == last_length_) {
    return;
  }
  last_pos_ = rest_pos;
  last_length_ = length;
  auto rest = body_.subspan(rest_pos, length);
  auto lo = std::partition_point(order_.begin(), order_.end(),
                                 [&](std::uint32_t r) { return Compare(r, rest) < 0; });
  auto hi = std::partition_point(lo, order_.end(),
                                 [&](std::uint32_t r) { return Compare(r, rest) == 0; });
  last_lo_ = static_cast<size_t>(lo - order_.begin());
  last_hi_ = static_cast<size_t>(hi - order_.begin());
}

size_t DashLineIndex::FirstLongRun(size_t run, std::uint32_t dashes) const {
  if (run >= starts_.size()) {
    return npos;
  }
  size_t i = leaves_ + run;
  if (longest_[i] >= dashes) {
    return run;
  }
  // Up while the spans to the right hold no run that long, then down to the first one.
  for (;;) {
    while (i > 1 && (i & 1) != 0) {
      i >>= 1;
    }
    if (i <= 1) {
      return npos;
    }
    ++i;
    if (longest_[i] >= dashes) {
      break;
    }
  }
  while (i < leaves_) {
    i *= 2;
    if (longest_[i] < dashes) {
      ++i;
    }
  }
  return i - leaves_;
}

size_t DashLineIndex::FirstInGroup(size_t lo, size_t hi, size_t run, std::uint32_t dashes) const {
  auto begin = order_.begin() + static_cast<std::ptrdiff_t>(lo);
  auto cut = std::partition_point(begin, order_.begin() + static_cast<std::ptrdiff_t>(hi),
                                  [&](std::uint32_t r) { return RunLength(r) >= dashes; });
  if (cut == begin) {
    return npos;
  }
  if (!by_text_) {
    std::vector<std::uint32_t> values = order_;
    by_text_.emplace(values);
  }
  auto hit = by_text_->NextValue(lo, static_cast<size_t>(cut - order_.begin()),
                                 static_cast<std::uint32_t>(run));
  return hit ? *hit : npos;
}

std::optional<size_t> DashLineIndex::FindNext(size_t pattern_pos, size_t length,
                                              size_t from) const {
  if (from >= body_.size()) {
    return npos;
  }
  std::uint32_t dashes = 0;
  while (dashes < length && body_[pattern_pos + dashes] == '-') {
    ++dashes;
  }
  // Runs that end too soon to hold the dashes at or after `from` are passed over.
  const size_t first = static_cast<size_t>(
      std::lower_bound(ends_.begin(), ends_.end(), from + dashes) - ends_.begin());
  if (dashes == length) {
    // Dashes alone occur in any run long enough, from its start or from `from`.
    const size_t run = FirstLongRun(first, dashes);
    return run == npos ? npos : std::max<size_t>(starts_[run], from);
  }
  FindBlock(pattern_pos + dashes, length - dashes);
  size_t best = npos;
  if (last_hi_ - last_lo_ <= kSmallBlock) {
    for (size_t i = last_lo_; i < last_hi_; ++i) {
      const std::uint32_t run = order_[i];
      if (run >= first && run < best && RunLength(run) >= dashes) {
        best = run;
      }
    }
  } else {
    int texts = 0;
    for (size_t lo = last_lo_; lo < last_hi_;) {
      if (++texts > kMaxTexts) {
        return std::nullopt;
      }
      const std::uint32_t head = order_[lo];
      const size_t hi = static_cast<size_t>(
          std::partition_point(order_.begin() + static_cast<std::ptrdiff_t>(lo) + 1,
                               order_.begin() + static_cast<std::ptrdiff_t>(last_hi_),
                               [&](std::uint32_t r) { return SameTail(head, r); }) -
          order_.begin());
      best = std::min(best, FirstInGroup(lo, hi, first, dashes));
      lo = hi;
    }
  }
  return best == npos ? npos : ends_[best] - dashes;
}

}  // namespace kelvo::search
