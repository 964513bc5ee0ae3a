// Sizes as the pages write them: decimal units rounded as shown, the exact count beside.
#include "web/readable_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/case_name.h"

namespace kelvo::web {
namespace {

using kelvo::testing::PrintTo;

// Checks two ways of writing a byte count, a short one in decimal units and an exact one with
// grouped digits, against one table of sizes around the points where the form changes.
struct SizeCase {
  const char* what;
  std::int64_t bytes;
  const char* want_readable;
  const char* want_exact;
};

// Rounding decides the form: 9,940 is 9.94 kB and shows as 9.9, but 9,960 would round to 10.0 and
// so loses its decimal. Likewise 999,950 is 999.95 kB, which rounds to 1000 and must move up to
// 1.0 MB. Units step by 1000, so 104,857,600 shows as 105 MB, not 100.
const SizeCase kCases[] = {
    {.what = "nothing", .bytes = 0, .want_readable = "0 bytes", .want_exact = "0 bytes"},
    {.what = "one byte", .bytes = 1, .want_readable = "1 byte", .want_exact = "1 byte"},
    {.what = "under a kilobyte",
     .bytes = 999,
     .want_readable = "999 bytes",
     .want_exact = "999 bytes"},
    {.what = "a kilobyte", .bytes = 1000, .want_readable = "1.0 kB", .want_exact = "1,000 bytes"},
    {.what = "one decimal below ten",
     .bytes = 9940,
     .want_readable = "9.9 kB",
     .want_exact = "9,940 bytes"},
    {.what = "no decimal from ten",
     .bytes = 9960,
     .want_readable = "10 kB",
     .want_exact = "9,960 bytes"},
    {.what = "rounded up into the next unit",
     .bytes = 999'950,
     .want_readable = "1.0 MB",
     .want_exact = "999,950 bytes"},
    {.what = "the default body limit",
     .bytes = 104'857'600,
     .want_readable = "105 MB",
     .want_exact = "104,857,600 bytes"},
    {.what = "gigabytes",
     .bytes = 2'147'483'647,
     .want_readable = "2.1 GB",
     .want_exact = "2,147,483,647 bytes"},
};

class ReadableSizes : public ::testing::TestWithParam<SizeCase> {};

// Both forms are checked for each size, so a new row needs both texts.
TEST_P(ReadableSizes, AsThePagesWriteThem) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(ReadableSize(c.bytes), c.want_readable);
  EXPECT_EQ(ExactBytes(c.bytes), c.want_exact);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadableSizes, ::testing::ValuesIn(kCases),
                         testing::CaseName<SizeCase>);

}  // namespace
}  // namespace kelvo::web
