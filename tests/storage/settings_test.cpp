// The UpLoadPath and UserDiskQuota puts, read back by member name as a page reads them.
#include <gtest/gtest.h>

#include "component/upload.h"
#include "support/case_name.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

// Puts values on a fresh component::Upload by member name and reads the same member back, without
// running an upload. Each table row lists its puts in order and the one value the member should
// read afterwards. An empty list therefore shows the default, and a list of several shows whether
// a later put replaces the earlier one or is ignored.
struct PathPut {
  const char* what = "";
  std::vector<Text> puts{};
  Text reads{};
};

class UpLoadPathPutTest : public ::testing::TestWithParam<PathPut> {};

TEST_P(UpLoadPathPutTest, StoresWithOneTrailingBackslash) {
  component::Upload upload(fs::DefaultFileSystem());
  for (const Text& p : GetParam().puts) upload.Put(u"UpLoadPath", Variant(p));
  EXPECT_EQ(upload.Get(u"UpLoadPath").text(), GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(
    Puts, UpLoadPathPutTest,
    ::testing::Values(
        PathPut{.what = "puts {}", .puts = {}, .reads = u""},
        PathPut{.what = "puts {C:\\up}", .puts = {u"C:\\up"}, .reads = u"C:\\up\\"},
        PathPut{.what = "puts {C:\\up\\}", .puts = {u"C:\\up\\"}, .reads = u"C:\\up\\"},
        PathPut{.what = "puts {C:\\up, }", .puts = {u"C:\\up", u""}, .reads = u"C:\\up\\"},
        PathPut{.what = "puts {C:/up/}", .puts = {u"C:/up/"}, .reads = u"C:/up/\\"},
        PathPut{.what = "puts {\\}", .puts = {u"\\"}, .reads = u"\\"},
        PathPut{
            .what = "puts {C:\\a, D:\\b\\}", .puts = {u"C:\\a", u"D:\\b\\"}, .reads = u"D:\\b\\"}),
    testing::SpelledCaseName<PathPut>);

struct QuotaPut {
  const char* what = "";
  std::vector<Currency> puts{};
  Currency reads{};
};

class UserDiskQuotaPutTest : public ::testing::TestWithParam<QuotaPut> {};

TEST_P(UserDiskQuotaPutTest, KeepsOnlyPositiveAmountsExactly) {
  component::Upload upload(fs::DefaultFileSystem());
  // All puts go to the same object, so a refused amount has an earlier one to fall back on.
  for (Currency q : GetParam().puts) upload.Put(u"UserDiskQuota", Variant::Money(q));
  EXPECT_EQ(upload.Get(u"UserDiskQuota").currency(), GetParam().reads);
  // No upload has measured anything: the space left reads 0 whatever the quota.
  EXPECT_EQ(upload.Get(u"UserDiskSpaceLeft").currency(), Currency());
}

// Without an accepted put the quota reads -1. Zero and negative amounts are ignored, not stored:
// after 1000, 0 and -5 it still reads 1000. A raw value of 1 is already positive enough to be
// kept, and 1000.5678 comes back with all four decimals.
INSTANTIATE_TEST_SUITE_P(
    Puts, UserDiskQuotaPutTest,
    ::testing::Values(
        QuotaPut{.what = "puts {}", .puts = {}, .reads = Currency::FromUnits(-1)},
        QuotaPut{.what = "puts {Currency::FromUnits(1000), Currency(), Currency::FromUnits(-5)}",
                 .puts = {Currency::FromUnits(1000), Currency(), Currency::FromUnits(-5)},
                 .reads = Currency::FromUnits(1000)},
        QuotaPut{.what = "puts {Currency::FromUnits(0)}",
                 .puts = {Currency::FromUnits(0)},
                 .reads = Currency::FromUnits(-1)},
        QuotaPut{.what = "puts {Currency::FromRaw(1)}",
                 .puts = {Currency::FromRaw(1)},
                 .reads = Currency::FromRaw(1)},
        QuotaPut{.what = "puts {*Currency::ParseDecimal(\"1000.5678\")}",
                 .puts = {*Currency::ParseDecimal("1000.5678")},
                 .reads = *Currency::ParseDecimal("1000.5678")},
        QuotaPut{.what = "puts {Currency::FromUnits(10), Currency::FromUnits(20)}",
                 .puts = {Currency::FromUnits(10), Currency::FromUnits(20)},
                 .reads = Currency::FromUnits(20)}),
    testing::SpelledCaseName<QuotaPut>);

TEST(UserDiskQuotaPut, TakesTheValueAsAPageSendsIt) {
  component::Upload upload(fs::DefaultFileSystem());
  // A whole number and a string are both converted to currency. The 250 put second also shows that
  // the text replaced the 1000 and was not ignored.
  upload.Put(u"UserDiskQuota", Variant::Long(1000));
  EXPECT_EQ(upload.Get(u"UserDiskQuota").currency(), Currency::FromUnits(1000));
  upload.Put(u"UserDiskQuota", Variant(Text(u"250")));
  EXPECT_EQ(upload.Get(u"UserDiskQuota").currency(), Currency::FromUnits(250));
}

}  // namespace
}  // namespace kelvo
