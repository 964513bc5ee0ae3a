// The Windows build's suffix sorter: the same suffix order as a plain comparison sort, on
// the bodies that matter to the search (repeats, runs of one byte, every byte value) and on
// random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "divsufsort.h"
#include "support/case_name.h"

namespace {

using kelvo::testing::PrintTo;

std::vector<saidx_t> Sorted(const std::string& text) {
  std::vector<saidx_t> sa(text.size());
  std::iota(sa.begin(), sa.end(), 0);
  std::sort(sa.begin(), sa.end(), [&](saidx_t a, saidx_t b) {
    return std::string_view(text).substr(static_cast<size_t>(a)) <
           std::string_view(text).substr(static_cast<size_t>(b));
  });
  return sa;
}

std::vector<saidx_t> SuffixArray(const std::string& text) {
  std::vector<saidx_t> sa(text.size());
  EXPECT_EQ(divsufsort(reinterpret_cast<const sauchar_t*>(text.data()), sa.data(),
                       static_cast<saidx_t>(text.size())),
            0);
  return sa;
}

std::string AllBytes() {
  std::string s;
  for (int b = 255; b >= 0; --b) s.push_back(static_cast<char>(b));
  return s + s;
}

struct Case {
  const char* what;
  std::string text;
};

class SuffixSortTest : public ::testing::TestWithParam<Case> {};

TEST_P(SuffixSortTest, OrdersEverySuffixAsAComparisonSortDoes) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(SuffixArray(text), Sorted(text));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SuffixSortTest,
    ::testing::Values(
        Case{.what = "empty", .text = ""}, Case{.what = "one byte", .text = "x"},
        Case{.what = "two bytes descending", .text = "ba"},
        Case{.what = "one byte repeated", .text = std::string(1000, 'a')},
        Case{.what = "a delimiter repeated",
             .text =
                 [] {
                   std::string s;
                   for (int i = 0; i < 200; ++i) s += "\r\n--XyZ\r\n";
                   return s;
                 }()},
        Case{.what = "a multipart body",
             .text = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n"},
        Case{.what = "every byte value, NUL and 0xFF included", .text = AllBytes()},
        Case{.what = "mississippi", .text = "mississippi"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (char c : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST(SuffixSort, RandomBodiesOfSmallAndLargeAlphabets) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 500; ++round) {
    const int alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 256;
    std::string text(random() % 300, '\0');
    for (auto& c : text) c = static_cast<char>(random() % alphabet);
    ASSERT_EQ(SuffixArray(text), Sorted(text)) << "round " << round;
  }
}

TEST(SuffixSort, RefusesANegativeLength) {
  saidx_t sa[1];
  const sauchar_t text[1] = {'a'};
  EXPECT_EQ(divsufsort(text, sa, -1), -1);
}

}  // namespace
