// The index of runs of dashes against a plain scan, for every pattern it answers for, on
// bodies of fallback lines; and the bodies and patterns it hands over to the full index.
#include "multipart/search/dash_line_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvo::search {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

size_t NaiveFind(const std::string& body, size_t pos, size_t len, size_t from) {
  size_t hit = from > body.size() ? std::string::npos : body.find(body.substr(pos, len), from);
  return hit == std::string::npos ? DashLineIndex::npos : hit;
}

struct BodyCase {
  const char* name = "";
  std::string body{};
};

std::string RandomLines(unsigned seed, size_t lines) {
  // Short lines over few letters, so that delimiters recur, are prefixes of later lines,
  // sit inside other lines and end in a lone CR.
  std::mt19937 rng(seed);
  const char* pieces[] = {"----", "-", "a", "b", "\r", "\r\n", "\n", "--"};
  std::string s;
  for (size_t i = 0; i < lines; ++i) {
    s += "----";
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) s += pieces[rng() % 8];
    s += "\r\n";
    if (rng() % 2) s += "\r\nxy";
  }
  return s;
}

// Many lines that begin alike, so that a pattern's block of line texts is wide.
std::string AlikeLines(size_t lines) {
  std::string s;
  for (size_t i = 0; i < lines; ++i)
    s += std::string("----ab") + (i % 3 ? "c" : "") + (i % 5 ? "\r" : "") + "\r\nx\r\n";
  return s;
}

std::vector<BodyCase> Bodies() {
  return {
      {.name = "alike lines", .body = AlikeLines(70)},
      {.name = "unique lines", .body = "----a\r\n\r\n----b\r\n\r\n----c\r\n\r\n--"},
      {.name = "repeated line", .body = "----ab\r\n\r\nx\r\n----ab\r\n\r\ny\r\n----ab--\r\n"},
      {.name = "prefix of a later line", .body = "----1\r\n\r\nx\r\n----10\r\n\r\n----1\r\n"},
      {.name = "inside a later line", .body = "----q\r\n\r\nzz----q----q\r\n"},
      {.name = "ends in CR", .body = "----x\r\r\n\r\n----x\r\n\r\n----x\r\r\n"},
      {.name = "no CR LF at the end", .body = "----tail\r\n\r\n----tail"},
      {.name = "dashes in runs", .body = "------\r\n-------\r\n----\r\n" + std::string(64, 'z')},
      {.name = "runs of dashes before numbers",
       .body = "------7\r\n--------7\r\n-----17\r\n----7\r\n\r\n-------7----7\r\n"},
      {.name = "runs without a CR LF", .body = "x-----y------\r-----y----"},
      {.name = "random lines 1", .body = RandomLines(1, 40)},
      {.name = "random lines 2", .body = RandomLines(2, 60)},
      {.name = "random lines 3", .body = RandomLines(3, 90)},
  };
}

TEST(DashLineIndexTest, EveryPatternItAnswersMatchesAScan) {
  for (const auto& c : Bodies()) {
    SCOPED_TRACE(c.name);
    auto index = DashLineIndex::Build(Bytes(c.body));
    ASSERT_TRUE(index);
    const size_t n = c.body.size();
    size_t answered = 0;
    for (size_t pos = 0; pos < n; ++pos) {
      for (size_t len = 1; pos + len <= n; ++len) {
        if (!DashLineIndex::Answers(Bytes(c.body).subspan(pos, len))) continue;
        ++answered;
        for (size_t from = 0; from <= n + 1; ++from) {
          // No answer leaves the search to the full index.
          if (std::optional<size_t> hit = index->FindNext(pos, len, from)) {
            ASSERT_EQ(*hit, NaiveFind(c.body, pos, len, from)) << pos << " " << len << " " << from;
          }
        }
      }
    }
    EXPECT_GT(answered, 0u);
  }
}

TEST(DashLineIndexTest, AnswersOnlyForDashStartsWithoutCrLf) {
  const struct {
    std::string pattern;
    bool answers;
  } cases[] = {
      {"----", true}, {"----abc", true}, {"----a\r", true},     {"----a\nb", true},
      {"---", false}, {"-x---", false},  {"----a\r\nb", false}, {"----\r\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DashLineIndex::Answers(Bytes(c.pattern)), c.answers) << c.pattern;
}

TEST(DashLineIndexTest, AnswersEveryLineOfLongDashRuns) {
  // Lines of 32 dashes and a number: one entry per line, however many "----" each holds.
  std::string body;
  for (int i = 0; i < 2000; ++i) {
    body += std::string(32, '-') + std::to_string(1000000 + i) + "\r\nx\r\n";
  }
  auto index = DashLineIndex::Build(Bytes(body));
  ASSERT_TRUE(index);
  const size_t line = 32 + 7 + 5;
  for (size_t i = 0; i < 2000; i += 37) {
    const size_t pos = i * line;
    EXPECT_EQ(index->FindNext(pos, 39, 0), std::optional<size_t>(pos));
    EXPECT_EQ(index->FindNext(pos, 39, pos + 1), std::optional<size_t>(DashLineIndex::npos));
    // Fewer dashes of the same line occur inside its run.
    EXPECT_EQ(index->FindNext(pos + 3, 36, 0), std::optional<size_t>(pos + 3));
  }
  EXPECT_EQ(index->FindNext(0, 32, 40), std::optional<size_t>(line));
}

// Lines of one text after runs of four to seven dashes in a random order, among lines of
// other texts: a block holds many texts, and short runs come before long ones.
std::string MixedRunLines(unsigned seed, size_t lines) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < lines; ++i) {
    s += std::string(4 + rng() % 4, '-') + "k" + std::to_string(rng() % 40) + "\r\n\r\n";
  }
  return s;
}

TEST(DashLineIndexTest, AnswersWideBlocksOfShortRunsAsAScan) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    const std::string body = MixedRunLines(seed, 3000);
    auto index = DashLineIndex::Build(Bytes(body));
    ASSERT_TRUE(index);
    std::mt19937 rng(seed);
    size_t answered = 0;
    for (int q = 0; q < 400; ++q) {
      const size_t pos = body.find("----", rng() % body.size());
      if (pos == std::string::npos) continue;
      const size_t len = body.find("\r\n", pos) - pos - rng() % 2;
      const size_t from = rng() % body.size();
      if (std::optional<size_t> hit = index->FindNext(pos, len, from)) {
        ++answered;
        ASSERT_EQ(*hit, NaiveFind(body, pos, len, from)) << pos << " " << len << " " << from;
      }
    }
    EXPECT_GT(answered, 300u);
  }
}

TEST(DashLineIndexTest, TakesDenseLinesOfDistinctTexts) {
  // One run every 16 bytes, as a body of short distinct "----" lines has them.
  std::string body;
  for (int i = 0; i < 20000; ++i) {
    std::string n = std::to_string(10000000 + i);
    body += "----" + n + "\r\n\r\n";
  }
  auto index = DashLineIndex::Build(Bytes(body));
  ASSERT_TRUE(index);
  for (size_t line = 0; line < 20000; line += 101) {
    const size_t pos = line * 16;
    EXPECT_EQ(index->FindNext(pos, 12, 0), std::optional<size_t>(pos));
    EXPECT_EQ(index->FindNext(pos, 12, pos + 1), std::optional<size_t>(DashLineIndex::npos));
  }
}

TEST(DashLineIndexTest, LeavesDenseOrCostlyBodiesToTheFullIndex) {
  std::string short_runs;
  for (int i = 0; i < 10000; ++i) short_runs += "-----x";
  // Without a CR LF every run's text runs to the end of the body: sorting them would
  // compare the body again and again.
  const BodyCase refused[] = {
      {.name = "short runs close together on one line", .body = short_runs},
  };
  for (const auto& c : refused) EXPECT_FALSE(DashLineIndex::Build(Bytes(c.body))) << c.name;
  EXPECT_TRUE(DashLineIndex::Build(Bytes(std::string("no dashes here"))));
  EXPECT_TRUE(DashLineIndex::Build(Bytes(std::string(4096, '-'))));
}

}  // namespace
}  // namespace kelvo::search
