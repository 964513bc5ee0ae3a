// The write path's reserved names: the two patterns it makes are recognised exactly, so a
// sweep removes them and nothing else that merely starts with the prefix; a resumable
// upload's working file has a third pattern of its own, which the sweep leaves alone.
#include "names/reserved_names.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace kelvo::names {
namespace {

// A row whose three flags stay false is a near miss: the test expects IsReservedName to hold for
// every row, so such a name must count as reserved and yet match none of the patterns. That keeps
// the loose prefix check apart from the exact ones.
struct PatternCase {
  const char* what;
  std::string_view name;
  bool working = false;
  bool kept = false;
  bool resumable = false;
};

class ReservedPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ReservedPatternTest, TellsTheWritePathsOwnFiles) {
  const auto& c = GetParam();
  // Holds for "~KELVO-" and "~Kelvo-notes.txt" too, so the prefix is compared without regard to
  // case, while the pattern checks below want lower case.
  EXPECT_TRUE(IsReservedName(c.name));
  EXPECT_EQ(IsWorkingFileName(c.name), c.working);
  EXPECT_EQ(ParseKeptCopyName(c.name).has_value(), c.kept);
  EXPECT_EQ(IsResumableFileName(c.name), c.resumable);
}

// The digit count and the ending must agree: 16 with .tmp, 32 with .undo, .drop or .part, in lower
// case hexadecimal. Several rows miss by one step, such as 15 or 17 digits with .tmp, 33 with
// .part, or .undo after only 16.
INSTANTIATE_TEST_SUITE_P(
    Names, ReservedPatternTest,
    ::testing::Values(
        PatternCase{
            .what = "a working file", .name = "~kelvo-0123456789abcdef.tmp", .working = true},
        PatternCase{.what = "a kept copy to undo",
                    .name = "~kelvo-00000000000000100000000000abcdef.undo",
                    .kept = true},
        PatternCase{.what = "a kept copy to drop",
                    .name = "~kelvo-00000000000000100000000000abcdef.drop",
                    .kept = true},
        PatternCase{.what = "an operator's notes", .name = "~Kelvo-notes.txt"},
        PatternCase{.what = "an operator's backup", .name = "~kelvo-backup.tar"},
        PatternCase{.what = "capital hexadecimal digits", .name = "~kelvo-0123456789ABCDEF.tmp"},
        PatternCase{.what = "a capital prefix", .name = "~KELVO-0123456789abcdef.tmp"},
        PatternCase{.what = "fifteen digits", .name = "~kelvo-0123456789abcde.tmp"},
        PatternCase{.what = "seventeen digits", .name = "~kelvo-0123456789abcdef0.tmp"},
        PatternCase{.what = "another ending", .name = "~kelvo-0123456789abcdef.tmp2"},
        PatternCase{.what = "a kept copy's ending on sixteen digits",
                    .name = "~kelvo-0123456789abcdef.undo"},
        PatternCase{.what = "a resumable upload's working file",
                    .name = "~kelvo-0123456789abcdef0123456789abcdef.part",
                    .resumable = true},
        PatternCase{.what = "a resumable ending on sixteen digits",
                    .name = "~kelvo-0123456789abcdef.part"},
        PatternCase{.what = "a resumable name with capital digits",
                    .name = "~kelvo-0123456789ABCDEF0123456789abcdef.part"},
        PatternCase{.what = "a resumable name with a capital prefix",
                    .name = "~Kelvo-0123456789abcdef0123456789abcdef.part"},
        PatternCase{.what = "thirty-three digits before the resumable ending",
                    .name = "~kelvo-0123456789abcdef0123456789abcdef0.part"},
        PatternCase{.what = "a kept copy's digits with the resumable ending and more",
                    .name = "~kelvo-0123456789abcdef0123456789abcdef.parts"}),
    testing::CaseName<PatternCase>);

TEST(ReservedNames, AFreshWorkingNameIsAWorkingFileName) {
  const Text name = NewReservedName();
  // Copying each 16-bit unit into a char loses nothing here, because a reserved name is plain
  // ASCII.
  std::string bytes(name.begin(), name.end());
  EXPECT_TRUE(IsWorkingFileName(bytes)) << bytes;
  // Two calls in a row must differ, or two uploads could write to the same working file.
  EXPECT_NE(NewReservedName(), name);
}

TEST(ReservedNames, AFreshResumableNameIsOnlyAResumableName) {
  const Text name = NewResumableName();
  std::string bytes(name.begin(), name.end());
  // 7 + 32 + 5 = 44 characters.
  EXPECT_EQ(bytes.size(), std::string("~kelvo-").size() + 32 + std::string(".part").size());
  EXPECT_TRUE(IsResumableFileName(bytes)) << bytes;
  EXPECT_TRUE(IsReservedName(bytes));
  EXPECT_FALSE(IsWorkingFileName(bytes));
  EXPECT_FALSE(ParseKeptCopyName(bytes).has_value());
  EXPECT_NE(NewResumableName(), name);
}

TEST(ReservedNames, AKeptCopysNameSaysWhichFileReplacedIt) {
  const Text name = KeptCopyNameOf(0x801, 0x123456789abcdef0, true);
  // Each number is padded with zeros to 16 digits, so 0x801 becomes 0000000000000801 and the 32
  // digits can be split in the middle without a separator.
  EXPECT_EQ(name, u"~kelvo-0000000000000801123456789abcdef0.undo");
  std::optional<KeptCopyName> parsed = ParseKeptCopyName(TextView(name));
  // ASSERT and not EXPECT, since the lines below dereference the optional and must not run when it
  // is empty.
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->device, 0x801u);
  EXPECT_EQ(parsed->file, 0x123456789abcdef0u);
  EXPECT_TRUE(parsed->undo);
  // The last argument comes back from parsing as undo.
  EXPECT_FALSE(ParseKeptCopyName(TextView(KeptCopyNameOf(1, 2, false)))->undo);
}

}  // namespace
}  // namespace kelvo::names
