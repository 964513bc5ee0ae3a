#include "platform/filesystem/name_pattern.h"

#include <gtest/gtest.h>

namespace kelvo::fs {
namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class NamePatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePatternTest, MatchesAsThePlatformDoes) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(NamePattern(c.pattern).Matches(c.name), c.matches)
      << "pattern " << c.pattern << " name " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamePatternTest,
    ::testing::Values(
        // "*.*" matches every name, with or without a dot.
        PatternCase{"*.*", "README", true}, PatternCase{"*.*", "a.b.c", true},
        PatternCase{"*.*", ".config", true}, PatternCase{"*.*", ".", true},
        PatternCase{"*", "anything.at.all", true},
        // An extension pattern.
        PatternCase{"*.tmp", "x.tmp", true}, PatternCase{"*.tmp", "a.b.tmp", true},
        PatternCase{"*.tmp", "x.tmpx", false}, PatternCase{"*.tmp", "x.tmp.bak", false},
        PatternCase{"*.tmp", "tmp", false}, PatternCase{"*.tmp", ".tmp", true},
        // "?" is one character, or none in front of a dot or at the end.
        PatternCase{"a?.txt", "ab.txt", true}, PatternCase{"a?.txt", "a.txt", true},
        PatternCase{"a?.txt", "abc.txt", false}, PatternCase{"a??", "a", true},
        PatternCase{"a??", "abc", true}, PatternCase{"a??", "abcd", false},
        PatternCase{"?", ".", false},
        // A trailing ".*" and "." also match names without an extension.
        PatternCase{"a.*", "a", true}, PatternCase{"a.*", "a.x", true},
        PatternCase{"*.", "noext", true}, PatternCase{"*.", "has.ext", false},
        // Letter case counts, as on the host; a literal matches only itself.
        PatternCase{"*.TMP", "x.tmp", false}, PatternCase{"a.txt", "a.txt", true},
        PatternCase{"a.txt", "a.txtx", false}, PatternCase{"a*b*c", "aXbYc", true},
        PatternCase{"a*b*c", "aXbY", false}));

TEST(NamePattern, TellsLiteralsFromPatterns) {
  EXPECT_FALSE(NamePattern("a.txt").HasWildcards());
  EXPECT_TRUE(NamePattern("a*.txt").HasWildcards());
  EXPECT_TRUE(NamePattern("a?.txt").HasWildcards());
}

TEST(NamePattern, LongRunsOfStarsStayLinear) {
  std::string pattern(200, '*');
  pattern += "x";
  std::string name(5000, 'a');
  EXPECT_FALSE(NamePattern(pattern).Matches(name));
  EXPECT_TRUE(NamePattern(pattern).Matches(name + "x"));
}

}  // namespace
}  // namespace kelvo::fs
