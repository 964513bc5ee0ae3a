// Delimiter searches through the indexes give exactly what plain scans give, for the
// sequences of searches a walk makes: a delimiter found again and again, then missing,
// then the next fallback line.
#include "multipart/search/body_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kelvo::search {
namespace {

// The span only points into s, so the string has to outlive each use of it; the tests keep their
// bodies in named variables.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The pieces make whole, cut and overlapping line ends and dash runs. The longest has 8 bytes, so
// a body has 3000 to 3007. The standard fixes the output of mt19937, so a seed gives the same body
// everywhere.
std::string RandomBody(unsigned seed) {
  std::mt19937 rng(seed);
  const char* pieces[] = {"----", "--", "ab", "\r\n", "\r", "x", "----ab\r\n", "\r\n\r\n"};
  std::string s;
  while (s.size() < 3000) s += pieces[rng() % 8];
  return s;
}

// Plays searches on one indexed and one plain BodySearch; every answer must agree.
void PlayWalkLikeSearches(const std::string& body, unsigned seed) {
  BodySearch indexed(Bytes(body)), plain(Bytes(body));
  // Only these notes, made before the first search, set the two objects apart. Without them both
  // would search the same way and their agreement would show nothing.
  for (int i = 0; i < 8; ++i) indexed.NoteFallback();
  std::mt19937 rng(seed);
  size_t from = 0;
  while (from < body.size()) {
    size_t q = plain.Find("----", from);
    if (q == BodySearch::npos) break;
    size_t end = plain.Find("\r\n", q);
    if (end == BodySearch::npos) break;
    // The delimiter is the text from the dashes up to the CR LF, together with its own place. In
    // "----ab\r\nx" it is "----ab" at 0, and the searches start at 8.
    BodySearch::Delimiter d{std::string_view(body).substr(q, end - q), q};
    size_t at = end + 2;
    for (int k = 0; k < 4; ++k) {
      size_t a = indexed.FindDelimiter(d, at), b = plain.FindDelimiter(d, at);
      ASSERT_EQ(a, b) << "delimiter at " << q << " from " << at;
      if (a == BodySearch::npos) break;
      // The next start lies 1 to 8 bytes after the hit, so it can fall inside the occurrence just
      // found.
      at = a + 1 + rng() % 8;
    }
    from = end + 2 + rng() % 4;
  }
}

TEST(BodySearchTest, IndexedDelimiterSearchesMatchPlainScans) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    PlayWalkLikeSearches(RandomBody(seed), seed);
  }
  std::string dense(3000, '-');
  // The first line has 50 dashes and the following full ones 95, as 97 bytes separate the line
  // ends.
  for (size_t i = 50; i < dense.size(); i += 97) dense.replace(i, 2, "\r\n");
  PlayWalkLikeSearches(dense, 99);  // too many "----" places: the full index answers
}

TEST(BodySearchTest, ARememberedMissIsNotSearchedAgainAndDoesNotHideOthers) {
  // The lines start at 0, 5, 12 and 19, and the body has 22 bytes; the numbers below follow from
  // this.
  std::string body = "--A\r\n----B\r\n----B\r\n--A";
  BodySearch search(Bytes(body));
  const std::string a = "--A", b = "----B";
  EXPECT_EQ(search.FindDelimiter({a, std::nullopt}, 1), body.size() - 3);
  EXPECT_EQ(search.FindDelimiter({"--C", std::nullopt}, 0), BodySearch::npos);
  EXPECT_EQ(search.FindDelimiter({"--C", std::nullopt}, 5), BodySearch::npos);
  EXPECT_EQ(search.FindDelimiter({b, size_t{5}}, 6), 12u);
  EXPECT_EQ(search.FindDelimiter({b, size_t{5}}, 13), BodySearch::npos);
  EXPECT_EQ(search.FindDelimiter({b, size_t{5}}, 2), 5u) << "a miss from 13 says nothing before it";
  EXPECT_EQ(search.FindDelimiter({b, std::nullopt}, 14), BodySearch::npos);
}

TEST(BodySearchTest, NothingIsFoundAtTheEndOfABodyOrInAnEmptyOne) {
  const std::string body = "--XyZ";
  EXPECT_EQ(BodySearch(Bytes(body)).Find("--XyZ", body.size()), BodySearch::npos);
  EXPECT_EQ(BodySearch(std::span<const std::uint8_t>()).Find("--XyZ", 0), BodySearch::npos);
  // An empty pattern matches at the start even without any bytes, as it does for
  // std::string::find.
  EXPECT_EQ(BodySearch(std::span<const std::uint8_t>()).Find("", 0), 0u);
}

}  // namespace
}  // namespace kelvo::search
