// The UpLoadPath and UserDiskQuota puts, read back by member name as a page reads them.
#include <gtest/gtest.h>

#include "component/upload.h"

namespace kelvo {
namespace {

struct PathPut {
  std::vector<Text> puts;
  Text reads;
};

class UpLoadPathPutTest : public ::testing::TestWithParam<PathPut> {};

TEST_P(UpLoadPathPutTest, StoresWithOneTrailingBackslash) {
  component::Upload upload;
  for (const Text& p : GetParam().puts) upload.Put(u"UpLoadPath", Variant(p));
  EXPECT_EQ(upload.Get(u"UpLoadPath").text(), GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Puts, UpLoadPathPutTest,
                         ::testing::Values(PathPut{{}, u""}, PathPut{{u"C:\\up"}, u"C:\\up\\"},
                                           PathPut{{u"C:\\up\\"}, u"C:\\up\\"},
                                           PathPut{{u"C:\\up", u""}, u"C:\\up\\"},
                                           PathPut{{u"C:/up/"}, u"C:/up/\\"},
                                           PathPut{{u"\\"}, u"\\"},
                                           PathPut{{u"C:\\a", u"D:\\b\\"}, u"D:\\b\\"}));

struct QuotaPut {
  std::vector<Currency> puts;
  Currency reads;
};

class UserDiskQuotaPutTest : public ::testing::TestWithParam<QuotaPut> {};

TEST_P(UserDiskQuotaPutTest, KeepsOnlyPositiveAmountsExactly) {
  component::Upload upload;
  for (Currency q : GetParam().puts) upload.Put(u"UserDiskQuota", Variant::Money(q));
  EXPECT_EQ(upload.Get(u"UserDiskQuota").currency(), GetParam().reads);
  // No upload has measured anything: the space left reads 0 whatever the quota.
  EXPECT_EQ(upload.Get(u"UserDiskSpaceLeft").currency(), Currency());
}

INSTANTIATE_TEST_SUITE_P(
    Puts, UserDiskQuotaPutTest,
    ::testing::Values(
        QuotaPut{{}, Currency::FromUnits(-1)},
        QuotaPut{{Currency::FromUnits(1000), Currency(), Currency::FromUnits(-5)},
                 Currency::FromUnits(1000)},
        QuotaPut{{Currency::FromUnits(0)}, Currency::FromUnits(-1)},
        QuotaPut{{Currency::FromRaw(1)}, Currency::FromRaw(1)},
        QuotaPut{{*Currency::ParseDecimal("1000.5678")}, *Currency::ParseDecimal("1000.5678")},
        QuotaPut{{Currency::FromUnits(10), Currency::FromUnits(20)}, Currency::FromUnits(20)}));

TEST(UserDiskQuotaPut, TakesTheValueAsAPageSendsIt) {
  component::Upload upload;
  upload.Put(u"UserDiskQuota", Variant::Long(1000));
  EXPECT_EQ(upload.Get(u"UserDiskQuota").currency(), Currency::FromUnits(1000));
  upload.Put(u"UserDiskQuota", Variant(Text(u"250")));
  EXPECT_EQ(upload.Get(u"UserDiskQuota").currency(), Currency::FromUnits(250));
}

}  // namespace
}  // namespace kelvo
