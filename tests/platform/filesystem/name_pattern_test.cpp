/*
 * Checks which file names a wildcard pattern accepts, mostly through a table of pattern and name
 * pairs run by one parameterized test. Each row builds a NamePattern from its text and compares
 * the answer of Matches with the expected one. Two further tests cover telling a literal name from
 * a pattern, and a pattern with a long run of stars. No file system is involved: both pattern and
 * name are plain strings.
 */
#include "platform/filesystem/name_pattern.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace kelvo::fs {
namespace {

using kelvo::testing::PrintTo;

// One row of the table. what becomes the test's name through SpelledCaseName, so it has to be
// unique; matches defaults to false, so a row that leaves it out would expect a miss.
struct PatternCase {
  const char* what = "";
  const char* pattern = "";
  const char* name = "";
  bool matches{};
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
        PatternCase{
            .what = "*.* matches README", .pattern = "*.*", .name = "README", .matches = true},
        PatternCase{
            .what = "*.* matches a.b.c", .pattern = "*.*", .name = "a.b.c", .matches = true},
        PatternCase{
            .what = "*.* matches .config", .pattern = "*.*", .name = ".config", .matches = true},
        PatternCase{.what = "*.* matches .", .pattern = "*.*", .name = ".", .matches = true},
        PatternCase{.what = "* matches anything.at.all",
                    .pattern = "*",
                    .name = "anything.at.all",
                    .matches = true},
        // An extension pattern.
        PatternCase{
            .what = "*.tmp matches x.tmp", .pattern = "*.tmp", .name = "x.tmp", .matches = true},
        PatternCase{.what = "*.tmp matches a.b.tmp",
                    .pattern = "*.tmp",
                    .name = "a.b.tmp",
                    .matches = true},
        PatternCase{
            .what = "*.tmp misses x.tmpx", .pattern = "*.tmp", .name = "x.tmpx", .matches = false},
        PatternCase{.what = "*.tmp misses x.tmp.bak",
                    .pattern = "*.tmp",
                    .name = "x.tmp.bak",
                    .matches = false},
        PatternCase{
            .what = "*.tmp misses tmp", .pattern = "*.tmp", .name = "tmp", .matches = false},
        PatternCase{
            .what = "*.tmp matches .tmp", .pattern = "*.tmp", .name = ".tmp", .matches = true},
        // "?" is one character, or none in front of a dot or at the end.
        PatternCase{.what = "a?.txt matches ab.txt",
                    .pattern = "a?.txt",
                    .name = "ab.txt",
                    .matches = true},
        PatternCase{
            .what = "a?.txt matches a.txt", .pattern = "a?.txt", .name = "a.txt", .matches = true},
        PatternCase{.what = "a?.txt misses abc.txt",
                    .pattern = "a?.txt",
                    .name = "abc.txt",
                    .matches = false},
        PatternCase{.what = "a?? matches a", .pattern = "a??", .name = "a", .matches = true},
        PatternCase{.what = "a?? matches abc", .pattern = "a??", .name = "abc", .matches = true},
        PatternCase{.what = "a?? misses abcd", .pattern = "a??", .name = "abcd", .matches = false},
        PatternCase{.what = "? misses .", .pattern = "?", .name = ".", .matches = false},
        // A trailing ".*" and "." also match names without an extension.
        PatternCase{.what = "a.* matches a", .pattern = "a.*", .name = "a", .matches = true},
        PatternCase{.what = "a.* matches a.x", .pattern = "a.*", .name = "a.x", .matches = true},
        PatternCase{.what = "*. matches noext", .pattern = "*.", .name = "noext", .matches = true},
        PatternCase{
            .what = "*. misses has.ext", .pattern = "*.", .name = "has.ext", .matches = false},
        // Letter case counts, as on the host; a literal matches only itself.
        PatternCase{
            .what = "*.TMP misses x.tmp", .pattern = "*.TMP", .name = "x.tmp", .matches = false},
        PatternCase{
            .what = "a.txt matches a.txt", .pattern = "a.txt", .name = "a.txt", .matches = true},
        PatternCase{
            .what = "a.txt misses a.txtx", .pattern = "a.txt", .name = "a.txtx", .matches = false},
        PatternCase{
            .what = "a*b*c matches aXbYc", .pattern = "a*b*c", .name = "aXbYc", .matches = true},
        PatternCase{
            .what = "a*b*c misses aXbY", .pattern = "a*b*c", .name = "aXbY", .matches = false}),
    testing::SpelledCaseName<PatternCase>);

// Either wildcard character is enough; the dot does not count as one, although it has special
// rules at the end of a pattern.
TEST(NamePattern, TellsLiteralsFromPatterns) {
  EXPECT_FALSE(NamePattern("a.txt").HasWildcards());
  EXPECT_TRUE(NamePattern("a*.txt").HasWildcards());
  EXPECT_TRUE(NamePattern("a?.txt").HasWildcards());
}

// With 200 stars, a matcher that tried each way of sharing 5000 letters among them would
// practically never finish. No time limit is asserted, so such a matcher would show up as a test
// that hangs.
TEST(NamePattern, LongRunsOfStarsStayLinear) {
  std::string pattern(200, '*');
  pattern += "x";
  std::string name(5000, 'a');
  // The miss is the hard case, since every possibility has to be ruled out before answering. With
  // "x" added to the name, the stars take the 5000 letters and the final "x" matches itself.
  EXPECT_FALSE(NamePattern(pattern).Matches(name));
  EXPECT_TRUE(NamePattern(pattern).Matches(name + "x"));
}

}  // namespace
}  // namespace kelvo::fs
