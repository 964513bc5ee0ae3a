// The next names a taken stored name gets under the rename policy.
#include "storage/numbered_name.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace kelvo {
namespace {

struct NumberCase {
  const char* what;
  Text name;
  std::int32_t n;
  Text want;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// NumberCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.what; }

// The number goes before the last dot, so a.tar.gz with 3 becomes a.tar (3).gz. A name with no
// dot, or with its only dot in front, gets the number at its end.
const NumberCase kNumberCases[] = {
    {.what = "before the extension", .name = u"notes.txt", .n = 1, .want = u"notes (1).txt"},
    {.what = "prefix and suffix already in the name",
     .name = u"pre-notes_s.txt",
     .n = 2,
     .want = u"pre-notes_s (2).txt"},
    {.what = "only the last extension", .name = u"a.tar.gz", .n = 3, .want = u"a.tar (3).gz"},
    {.what = "no extension at the end", .name = u"README", .n = 1, .want = u"README (1)"},
    {.what = "a leading dot is no extension", .name = u".profile", .n = 1, .want = u".profile (1)"},
    {.what = "a number of several digits", .name = u"x.bin", .n = 9999, .want = u"x (9999).bin"},
};

class NumberedNames : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedNames, PutTheNumberBeforeTheExtension) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(storage::NumberedName(c.name, c.n), c.want);
}

INSTANTIATE_TEST_SUITE_P(Kelvo, NumberedNames, ::testing::ValuesIn(kNumberCases),
                         testing::CaseName<NumberCase>);

}  // namespace
}  // namespace kelvo
