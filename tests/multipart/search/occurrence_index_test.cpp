// The occurrence index against a plain scan, on bodies built to be hard for suffix
// sorting and for prefix searches: runs of one byte, periodic and Fibonacci texts, all 256
// byte values, many "----" lines, and random bodies over small and full alphabets.
#include "multipart/search/occurrence_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvo::search {
namespace {

// A pattern is named by its place and length in the body, as FindNext takes it, and pos must not
// exceed the size or substr throws. A miss is translated to the index's own npos, so the
// comparison does not assume that the two constants are equal.
size_t NaiveFind(const std::string& body, size_t pos, size_t len, size_t from) {
  size_t hit = from > body.size() ? std::string::npos : body.find(body.substr(pos, len), from);
  return hit == std::string::npos ? OccurrenceIndex::npos : hit;
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Each word is the last one followed by the one before: a, ab, aba, abaab, abaababa. The sum has
// to be built before either string is moved from. A length of 89 is itself reached by the series
// and needs no cut, while 25000 is a prefix of the word of 28657.
std::string Fibonacci(size_t n) {
  std::string a = "a", b = "ab";
  while (b.size() < n) {
    std::string c = b + a;
    a = std::move(b);
    b = std::move(c);
  }
  return b.substr(0, n);
}

// An alphabet of 256 covers each byte value, and a smaller one gives letters from a upward, so 2
// gives a and b. It must not be zero, since it is the divisor.
std::string Random(size_t n, unsigned seed, int alphabet) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(alphabet == 256 ? rng() % 256 : 'a' + rng() % alphabet);
  return s;
}

std::string DashLines(size_t lines) {
  std::string s;
  for (size_t i = 0; i < lines; ++i)
    s += "----" + std::to_string(i % 7) + std::to_string(i) + "\r\n\r\nx\r\n";
  return s;
}

struct BodyCase {
  const char* name = "";
  std::string body{};
};

std::vector<BodyCase> Bodies() {
  // The first 40 bytes are repeated after the full set, so a pattern at 3 is found again at 259,
  // while one from the middle occurs once.
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  return {
      {.name = "one byte", .body = "a"},
      {.name = "run of one byte", .body = std::string(90, 'a')},
      {.name = "run of zero bytes", .body = std::string(40, '\0')},
      {.name = "periodic", .body = std::string("abcabcabcabcabcabcabcabcabcabcabcabx")},
      {.name = "fibonacci", .body = Fibonacci(89)},
      {.name = "all byte values twice", .body = all_bytes + all_bytes.substr(0, 40)},
      {.name = "dash lines", .body = DashLines(6)},
      {.name = "binary random", .body = Random(120, 3, 2)},
      {.name = "random", .body = Random(100, 4, 256)},
  };
}

TEST(OccurrenceIndexTest, EveryPatternAndStartMatchesAScan) {
  for (const auto& c : Bodies()) {
    SCOPED_TRACE(c.name);
    OccurrenceIndex index(Bytes(c.body));
    const size_t n = c.body.size();
    for (size_t pos = 0; pos < n; ++pos) {
      // The cap of 24 bounds the work: the longest body has 296 bytes, which already means about
      // two million searches.
      for (size_t len = 1; pos + len <= n && len <= 24; ++len) {
        // The starts run to n + 1, so both the end of the body and a start beyond it are asked
        // for.
        for (size_t from = 0; from <= n + 1; ++from) {
          ASSERT_EQ(index.FindNext(pos, len, from), NaiveFind(c.body, pos, len, from))
              << pos << " " << len << " " << from;
        }
      }
    }
  }
}

TEST(OccurrenceIndexTest, RandomQueriesOnLargeBodiesMatchAScan) {
  const std::vector<BodyCase> bodies = {
      {.name = "binary random", .body = Random(20000, 5, 2)},
      {.name = "four letters", .body = Random(30000, 6, 4)},
      {.name = "full alphabet", .body = Random(30000, 7, 256)},
      {.name = "fibonacci", .body = Fibonacci(25000)},
      {.name = "run of one byte", .body = std::string(20000, '-')},
      {.name = "dash lines", .body = DashLines(2000)},
  };
  for (const auto& c : bodies) {
    SCOPED_TRACE(c.name);
    OccurrenceIndex index(Bytes(c.body));
    std::mt19937 rng(42);
    const size_t n = c.body.size();
    for (int q = 0; q < 400; ++q) {
      size_t pos = rng() % n;
      // As pos is below n, at least one byte remains and the divisor is not zero. The length is
      // between 1 and the smaller of the limit and the rest, so the pattern stays inside the body.
      // One query in four may be up to 2000 bytes long.
      size_t len = 1 + rng() % std::min<size_t>(q % 4 == 0 ? 2000 : 30, n - pos);
      // Mostly starts past the pattern, as the walk asks, some before and some at the end.
      size_t from = q % 5 == 0 ? rng() % (n + 1) : std::min(n, pos + len + rng() % 500);
      ASSERT_EQ(index.FindNext(pos, len, from), NaiveFind(c.body, pos, len, from))
          << pos << " " << len << " " << from;
      // The same pattern again from further on, as a walk finds one delimiter after another.
      size_t later = std::min(n, from + 1 + rng() % 3000);
      ASSERT_EQ(index.FindNext(pos, len, later), NaiveFind(c.body, pos, len, later));
    }
  }
}

TEST(OccurrenceIndexTest, EmptyBodyFindsNothing) {
  std::string empty;
  OccurrenceIndex index(Bytes(empty));
  // Place 0 with length 1 already reaches outside an empty body, and the answer still has to be a
  // plain miss.
  EXPECT_EQ(index.FindNext(0, 1, 0), OccurrenceIndex::npos);
}

}  // namespace
}  // namespace kelvo::search
