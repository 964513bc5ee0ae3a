// The wavelet matrix against a plain scan: every range and threshold on small sequences,
// random ones on larger sequences, and the sequence handed back unchanged.
#include "multipart/search/wavelet_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace kelvo::search {
namespace {

// Gives the smallest value not below x in the half-open range from lo to hi, or nothing if there
// is none. For 9, 12, 15, 8 and x = 10 it is 12. The answer is a value, not a position.
std::optional<std::uint32_t> NaiveNext(const std::vector<std::uint32_t>& v, size_t lo, size_t hi,
                                       std::uint32_t x) {
  std::optional<std::uint32_t> best;
  for (size_t i = lo; i < hi; ++i) {
    if (v[i] >= x && (!best || v[i] < *best)) best = v[i];
  }
  return best;
}

struct SequenceCase {
  const char* name = "";
  std::vector<std::uint32_t> values{};
};

// Holds each number below n exactly once. The order std::shuffle produces can differ between
// standard libraries, so nothing here may depend on a particular one.
std::vector<std::uint32_t> Permutation(size_t n, unsigned seed) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), 0u);
  std::shuffle(v.begin(), v.end(), std::mt19937(seed));
  return v;
}

std::vector<SequenceCase> SmallSequences() {
  std::vector<SequenceCase> cases = {
      {.name = "empty", .values = {}},
      {.name = "one zero", .values = {0}},
      {.name = "one value", .values = {7}},
      {.name = "all equal", .values = std::vector<std::uint32_t>(70, 5)},
      {.name = "ascending", .values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {.name = "descending", .values = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {.name = "mostly ones in the top bit", .values = {9, 12, 15, 8, 11, 3, 14, 10, 13}},
      {.name = "mostly zeros in the top bit", .values = {1, 2, 3, 4, 9, 5, 6, 7, 0}},
      {.name = "largest 32-bit values",
       .values = {0xFFFFFFFFu, 0, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFEu}},
  };
  cases.push_back({"permutation of 130", Permutation(130, 1)});
  std::mt19937 rng(2);
  std::vector<std::uint32_t> small_alphabet(200);
  // Two hundred values from 0 to 3 give many duplicates, unlike the permutation.
  for (auto& x : small_alphabet) x = rng() % 4;
  cases.push_back({"small alphabet", small_alphabet});
  return cases;
}

TEST(WaveletMatrixTest, EveryRangeAndThresholdMatchesAScan) {
  for (const auto& c : SmallSequences()) {
    SCOPED_TRACE(c.name);
    // The matrix is built from a copy, so c.values stays untouched as the reference for the check
    // below and for the scans.
    std::vector<std::uint32_t> values = c.values;
    WaveletMatrix wm(values);
    EXPECT_EQ(values, c.values) << "the build hands the sequence back unchanged";
    ASSERT_EQ(wm.size(), c.values.size());
    // The fixed thresholds lie at both ends of the 32-bit range and on either side of its top bit.
    std::vector<std::uint32_t> thresholds = {0, 1, 2, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (auto v : c.values) {
      thresholds.push_back(v);
      // Asking for v and for v + 1 shows that the bound is inclusive. The largest value is left
      // out because adding one would wrap to 0.
      if (v < 0xFFFFFFFFu) thresholds.push_back(v + 1);
    }
    for (size_t lo = 0; lo <= c.values.size(); ++lo) {
      // Starting hi at lo includes the empty range, for which there must be no answer.
      for (size_t hi = lo; hi <= c.values.size(); ++hi) {
        for (auto x : thresholds)
          ASSERT_EQ(wm.NextValue(lo, hi, x), NaiveNext(c.values, lo, hi, x))
              << lo << " " << hi << " " << x;
      }
    }
  }
}

TEST(WaveletMatrixTest, RandomQueriesOnLargeSequencesMatchAScan) {
  // Seed 11 gives distinct values, 12 values from the full 32-bit range, and 13 values below 1000,
  // which must repeat because there are at least 5000 of them.
  for (unsigned seed : {11u, 12u, 13u}) {
    std::mt19937 rng(seed);
    const size_t n = 5000 + rng() % 3000;
    std::vector<std::uint32_t> original =
        seed == 11 ? Permutation(n, seed) : std::vector<std::uint32_t>(n);
    if (seed != 11) {
      for (auto& x : original) x = seed == 12 ? rng() : rng() % 1000;
    }
    std::vector<std::uint32_t> values = original;
    WaveletMatrix wm(values);
    ASSERT_EQ(values, original);
    for (int q = 0; q < 3000; ++q) {
      size_t lo = rng() % (n + 1), hi = rng() % (n + 1);
      // The bounds are drawn independently, and the scan needs lo to be no greater than hi.
      if (lo > hi) std::swap(lo, hi);
      std::uint32_t x = q % 2 ? original[rng() % n] : static_cast<std::uint32_t>(rng());
      // Values here are below 1000, so a threshold from 1000 to 1099 has no answer. Without the
      // reduction nearly all the random thresholds would lie above every value. Thresholds taken
      // from the sequence are not changed by it.
      if (seed == 13) x %= 1100;
      ASSERT_EQ(wm.NextValue(lo, hi, x), NaiveNext(original, lo, hi, x))
          << seed << " " << lo << " " << hi << " " << x;
    }
  }
}

}  // namespace
}  // namespace kelvo::search
