#include "multipart/search/dash_line_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kelvo::search {

namespace {

constexpr char kDashes[] = "----";
constexpr size_t kDashCount = 4;
// The index takes 24 bytes a run (its start, its end, the end of its text, and its place
// in the sorted table with the first eight bytes of the text), and a run with the byte
// after it takes at least five bytes of the body: at most about five bytes per body byte,
// and one and a half for lines of "----" and a short number, one every 16 bytes.
// Sorting may compare at most this many bytes per body byte before the full index, with
// its O(n log n) bound, is the better deal.
constexpr size_t kCompareBudgetPerByte = 16;

// A block of texts up to this wide is read entry by entry.
constexpr size_t kSmallBlock = 16;
// A rest that begins more distinct texts than this is left to the full index: each costs
// a search of its own.
constexpr int kMaxTexts = 16;

struct OverBudget {};

// The needles here are a few bytes: their first byte found by memchr and the rest
// compared costs no setup per call, which the many calls of a dense body would pay.
const std::uint8_t* FindBytes(const std::uint8_t* from, const std::uint8_t* end, const char* needle,
                              size_t size) {
  const auto first = static_cast<unsigned char>(needle[0]);
  while (from < end && static_cast<size_t>(end - from) >= size) {
    from = static_cast<const std::uint8_t*>(
        std::memchr(from, first, static_cast<size_t>(end - from) - size + 1));
    if (!from) {
      return nullptr;
    }
    if (std::memcmp(from + 1, needle + 1, size - 1) == 0) {
      return from;
    }
    ++from;
  }
  return nullptr;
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

// Up to eight bytes of body[from, end) as a big-endian number, `pad` bytes past `end`:
// ordering by it (zeros padded) never contradicts ordering by the text, since a text that
// ends sorts first.
std::uint64_t LeadingKey(const std::uint8_t* base, size_t from, size_t end, std::uint8_t pad = 0) {
  std::uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (from + i < end ? base[from + i] : pad);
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

  // The leftmost "----" after a run's end starts the next run of four or more. A first
  // pass counts them, so that the tables are sized once, without the slack of growing.
  auto for_each_run = [&](auto&& run) {
    for (const std::uint8_t* p = FindBytes(base, end, kDashes, kDashCount); p;) {
      const std::uint8_t* q = p + kDashCount;
      while (q < end && *q == '-') {
        ++q;
      }
      if (!run(p, q)) {
        return false;
      }
      p = FindBytes(q, end, kDashes, kDashCount);
    }
    return true;
  };
  size_t count = 0;
  for_each_run([&](const std::uint8_t*, const std::uint8_t*) { return ++count > 0; });
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> ends;
  starts.reserve(count);
  ends.reserve(count);
  for_each_run([&](const std::uint8_t* p, const std::uint8_t* q) {
    starts.push_back(static_cast<std::uint32_t>(p - base));
    ends.push_back(static_cast<std::uint32_t>(q - base));
    return true;
  });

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
  // early), then by the whole text, then longest run first. The sorted table keeps those
  // bytes, so that a search narrows its block without reading the body.
  std::vector<Sorted> keyed(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    keyed[i] = Sorted(LeadingKey(base, ends[i], tails[i]), static_cast<std::uint32_t>(i));
  }
  size_t budget = kCompareBudgetPerByte * n + 64;
  auto less = [&](const Sorted& x, const Sorted& y) {
    if (x.key() != y.key()) {
      return x.key() < y.key();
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
  return std::unique_ptr<DashLineIndex>(new DashLineIndex(body, std::move(starts), std::move(ends),
                                                          std::move(tails), std::move(keyed)));
}

DashLineIndex::DashLineIndex(std::span<const std::uint8_t> body, std::vector<std::uint32_t> starts,
                             std::vector<std::uint32_t> ends, std::vector<std::uint32_t> tails,
                             std::vector<Sorted> order)
    : body_(body),
      starts_(std::move(starts)),
      ends_(std::move(ends)),
      tails_(std::move(tails)),
      order_(std::move(order)) {}

void DashLineIndex::BuildLongest() const {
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
  // Texts that begin with the rest begin with its first eight bytes: their keys lie
  // between those bytes padded with zeros and padded with 0xFF.
  const std::uint64_t low = LeadingKey(body_.data(), rest_pos, rest_pos + length);
  const std::uint64_t high = LeadingKey(body_.data(), rest_pos, rest_pos + length, 0xFF);
  auto first = std::partition_point(order_.begin(), order_.end(),
                                    [&](const Sorted& e) { return e.key() < low; });
  auto last =
      std::partition_point(first, order_.end(), [&](const Sorted& e) { return e.key() <= high; });
  auto lo =
      std::partition_point(first, last, [&](const Sorted& e) { return Compare(e.run, rest) < 0; });
  auto hi =
      std::partition_point(lo, last, [&](const Sorted& e) { return Compare(e.run, rest) == 0; });
  last_lo_ = static_cast<size_t>(lo - order_.begin());
  last_hi_ = static_cast<size_t>(hi - order_.begin());
}

size_t DashLineIndex::FirstLongRun(size_t run, std::uint32_t dashes) const {
  if (run >= starts_.size()) {
    return npos;
  }
  if (longest_.empty()) {
    BuildLongest();  // only patterns of dashes alone ask for it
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
                                  [&](const Sorted& e) { return RunLength(e.run) >= dashes; });
  if (cut == begin) {
    return npos;
  }
  auto hit = ByText().NextValue(lo, static_cast<size_t>(cut - order_.begin()),
                                static_cast<std::uint32_t>(run));
  return hit ? *hit : npos;
}

const WaveletMatrix& DashLineIndex::ByText() const {
  if (!by_text_) {
    std::vector<std::uint32_t> values(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
      values[i] = order_[i].run;
    }
    by_text_.emplace(values);
  }
  return *by_text_;
}

size_t DashLineIndex::FirstLongEnough(size_t run, std::uint32_t dashes, bool& unsure) const {
  unsure = false;
  for (int tries = 0; tries < kMaxTexts; ++tries) {
    auto hit = ByText().NextValue(last_lo_, last_hi_, static_cast<std::uint32_t>(run));
    if (!hit) {
      return npos;
    }
    if (RunLength(*hit) >= dashes) {
      return *hit;
    }
    run = *hit + 1;
  }
  unsure = true;
  return npos;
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
      const std::uint32_t run = order_[i].run;
      if (run >= first && run < best && RunLength(run) >= dashes) {
        best = run;
      }
    }
  } else {
    // The block's first run from `first` on, passing over runs too short for the dashes;
    // when many such come first, text by text, each text's runs longest first.
    bool unsure = false;
    best = FirstLongEnough(first, dashes, unsure);
    int texts = 0;
    for (size_t lo = last_lo_; unsure && lo < last_hi_;) {
      if (++texts > kMaxTexts) {
        return std::nullopt;
      }
      const std::uint32_t head = order_[lo].run;
      const size_t hi = static_cast<size_t>(
          std::partition_point(order_.begin() + static_cast<std::ptrdiff_t>(lo) + 1,
                               order_.begin() + static_cast<std::ptrdiff_t>(last_hi_),
                               [&](const Sorted& e) { return SameTail(head, e.run); }) -
          order_.begin());
      best = std::min(best, FirstInGroup(lo, hi, first, dashes));
      lo = hi;
    }
  }
  return best == npos ? npos : ends_[best] - dashes;
}

}  // namespace kelvo::search
