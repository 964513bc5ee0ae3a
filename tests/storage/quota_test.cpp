// The disk quota of the upload directory: measured once at the start of an upload, charged
// per stored file part, given back for a replaced file, reset by the rollback.
#include <gtest/gtest.h>

#include "component/status.h"
#include "storage/quota_account.h"
#include "support/case_name.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using testing::Body;
using testing::Field;
using testing::FilePart;
using testing::InjectingFileSystem;
using testing::MappedDrives;
using testing::Page;

// One unit stands for one byte, so Units(600) is room for 600 bytes. It takes whole numbers only;
// a fractional amount has to come from ParseDecimal.
Currency Units(std::int64_t n) { return Currency::FromUnits(n); }

// Files of 400 bytes in all, and a subdirectory of 5000 bytes that does not count.
void FourHundredBytes(const MappedDrives& d) {
  d.WriteFile("up/a.txt", std::string(150, 'a'));
  d.WriteFile("up/b.txt", std::string(250, 'b'));
  // If the measuring went into subdirectories, a quota of 1000 would leave 1000 - 5400 = -4400
  // instead of 600, and the tests that use these files would fail.
  d.WriteFile("up/sub/big.txt", std::string(5000, 'x'));
}

TEST(QuotaAccount, ChargesWholeBytesAgainstTheSpaceLeft) {
  MappedDrives drives;
  FourHundredBytes(drives);
  storage::QuotaAccount q;
  q.PutUserDiskQuota(Units(1000));
  // The quota has to be put before this call, which measures the directory and sets the balance
  // the later steps work on. It is an ASSERT because the numbers below mean nothing without that
  // balance.
  ASSERT_TRUE(q.CheckQuotaAtStart(*drives.fs(), u"C:\\up\\"));
  EXPECT_EQ(q.space_left(), Units(600));
  EXPECT_EQ(q.space_left_at_start(), Units(600));
  EXPECT_TRUE(q.ChargeQuota(600));  // exactly fills it
  EXPECT_EQ(q.space_left(), Units(0));
  // A refused charge must leave the balance as it was, or a part that was never stored would use
  // up space. A charge of 0 succeeds even with nothing left, so an empty file still fits.
  EXPECT_FALSE(q.ChargeQuota(1));
  EXPECT_EQ(q.space_left(), Units(0));
  EXPECT_TRUE(q.ChargeQuota(0));
  q.CreditQuota(250);
  EXPECT_EQ(q.space_left(), Units(250));
  // The reset goes back to the 600 measured at the start, not to the quota of 1000. It takes no
  // file system, so the directory is not measured a second time.
  q.ResetToStart();
  EXPECT_EQ(q.space_left(), Units(600));
}

// The account itself holds -1 when there is no quota, while UserDiskSpaceLeft reads 0. Neither the
// large charge nor the credit may move the -1, since a changed value would look like a real
// balance.
TEST(QuotaAccount, WithoutAQuotaNothingMoves) {
  MappedDrives drives;
  storage::QuotaAccount q;
  InjectingFileSystem fs(drives.fs());
  EXPECT_TRUE(q.CheckQuotaAtStart(fs, u"C:\\up\\"));
  EXPECT_TRUE(q.ChargeQuota(1 << 30));
  q.CreditQuota(5);
  q.ResetToStart();
  EXPECT_EQ(q.space_left(), Units(-1));
  EXPECT_EQ(q.UserDiskSpaceLeft(), Units(0));
  // Without a quota the start check must not touch the file system at all, not even to ask whether
  // the directory exists.
  EXPECT_TRUE(fs.calls().empty());
}

TEST(QuotaAccount, AFractionalQuotaIsKeptExactly) {
  MappedDrives drives;
  FourHundredBytes(drives);
  storage::QuotaAccount q;
  q.PutUserDiskQuota(*Currency::ParseDecimal("1000.5"));
  ASSERT_TRUE(q.CheckQuotaAtStart(*drives.fs(), u"C:\\up\\"));
  EXPECT_EQ(q.space_left(), *Currency::ParseDecimal("600.5"));
  // 1000.5 - 400 leaves 600.5. Rounding that up to 601 would wrongly accept this charge; dropping
  // the fraction would lose the 0.5 that remains after the charge of 600.
  EXPECT_FALSE(q.ChargeQuota(601));
  EXPECT_TRUE(q.ChargeQuota(600));
  EXPECT_EQ(q.UserDiskSpaceLeft(), *Currency::ParseDecimal("0.5"));
}

// One upload with a quota, seen through the page.
struct QuotaCase {
  const char* what = "";
  std::function<void(const MappedDrives&)> setup{};
  std::vector<testing::Part> parts{};
  std::int16_t want_status{};
  // The account may go below zero, while the property the page reads stops at 0: a balance of -500
  // reads as 0. The two are therefore checked separately.
  Currency space_left{};  // the account itself
  Currency reads{};       // UserDiskSpaceLeft
  std::vector<std::string> listed{};
  std::vector<std::string> on_disk{};
  std::vector<std::string> not_on_disk{};
};

// The numbers assume the quota of 1000 that the test body puts for each case. In the first case
// 400 bytes are there already, p600.txt takes the balance from 600 to 0, p1.txt is refused, and
// p0.txt is still stored because it charges nothing.
std::vector<QuotaCase> QuotaCases() {
  return {
      {.what = "600 left of 1000: a part that fills it, one byte refused, an empty part",
       .setup = FourHundredBytes,
       .parts = {FilePart("f1", "p600.txt", std::string(600, 'x')), FilePart("f2", "p1.txt", "x"),
                 FilePart("f3", "p0.txt", "")},
       .want_status = component::kQuotaExceeded,
       .space_left = Units(0),
       .reads = Units(0),
       .listed = {"p600.txt", "p0.txt"},
       .on_disk = {"p600.txt", "p0.txt"},
       .not_on_disk = {"p1.txt"}},
      {.what = "an exactly full directory refuses the upload at the start",
       .setup = [](const MappedDrives& d) { d.WriteFile("up/full.bin", std::string(1000, 'f')); },
       .parts = {FilePart("f", "a.txt", "a")},
       .want_status = component::kQuotaExceeded,
       .space_left = Units(0),
       .reads = Units(0),
       .listed = {},
       .on_disk = {},
       .not_on_disk = {"a.txt"}},
      {.what = "an over-full directory leaves the space left negative",
       .setup = [](const MappedDrives& d) { d.WriteFile("up/full.bin", std::string(1500, 'f')); },
       .parts = {FilePart("f", "a.txt", "a")},
       .want_status = component::kQuotaExceeded,
       .space_left = Units(-500),
       .reads = Units(0),
       .listed = {},
       .on_disk = {},
       .not_on_disk = {"a.txt"}},
      {.what = "a replaced file is given back before the new one is charged",
       .setup = [](const MappedDrives& d) { d.WriteFile("up/a.txt", std::string(300, 'o')); },
       .parts = {FilePart("f", "a.txt", std::string(900, 'n'))},
       .want_status = component::kSuccess,
       .space_left = Units(100),
       .reads = Units(100),
       .listed = {"a.txt"},
       .on_disk = {"a.txt"},
       .not_on_disk = {}},
  };
}

class UploadQuotaTest : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(UploadQuotaTest, HoldsTheDirectoryToItsQuota) {
  const QuotaCase& c = GetParam();
  MappedDrives drives;
  // The setup is called without a check, and an empty std::function would throw here, so a new
  // case has to supply one.
  c.setup(drives);
  Page page(Body(c.parts), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.Put(u"UserDiskQuota", Variant::Long(1000));
  // With the rollback on, the first case would lose p600.txt and p0.txt again and its balance
  // would return to 600. Off, the files stored around a refused part stay to be checked.
  page.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  page.upload->Call(u"FileExtensionList");

  EXPECT_EQ(page.Upload(), c.want_status) << c.what;
  EXPECT_EQ(page.upload->state().quota.space_left(), c.space_left) << c.what;
  EXPECT_EQ(page.Get(u"UserDiskSpaceLeft").currency(), c.reads) << c.what;
  std::vector<std::string> listed;
  // The collection counts from 1, hence the loop from 1 up to and including Count.
  auto& files = page.upload->state().Files();
  for (std::int32_t i = 1; i <= files.Count(); ++i)
    listed.push_back(ToUtf8(files.At(i)->file_name));
  EXPECT_EQ(listed, c.listed) << c.what;
  for (const auto& name : c.on_disk) EXPECT_TRUE(drives.Exists("up/" + name)) << c.what << name;
  for (const auto& name : c.not_on_disk)
    EXPECT_FALSE(drives.Exists("up/" + name)) << c.what << name;
}

INSTANTIATE_TEST_SUITE_P(Uploads, UploadQuotaTest, ::testing::ValuesIn(QuotaCases()),
                         testing::CaseName<QuotaCase>);

TEST(UploadQuota, RollbackDeletesTheLastFileFirstAndRestoresTheSpace) {
  MappedDrives drives;
  auto recording = std::make_shared<InjectingFileSystem>(drives.fs());
  // No closing delimiter: the walk ends with -7 after both files are stored.
  Page page(recording,
            Body({FilePart("f1", "one.txt", std::string(100, '1')),
                  FilePart("f2", "two.txt", std::string(200, '2')), Field("x", "y")},
                 false),
            testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.Put(u"UserDiskQuota", Variant::Long(1000));
  page.upload->Call(u"FileExtensionList");

  // The two files take the balance from 1000 to 900 and then 700 before the walk fails; the
  // rollback has to bring back the full 1000.
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  // The list is compared whole and in order, so removing one.txt first, or removing some further
  // file through this call, fails the test.
  EXPECT_EQ(recording->CallsOf("RemoveFile"),
            (std::vector<std::string>{"C:\\up\\two.txt", "C:\\up\\one.txt"}));
  EXPECT_EQ(page.Get(u"NumOfUploadedFiles").ToLong(), 0);
  EXPECT_EQ(page.Get(u"UserDiskSpaceLeft").currency(), Units(1000));
  EXPECT_FALSE(drives.Exists("up/one.txt"));
  EXPECT_FALSE(drives.Exists("up/two.txt"));
}

TEST(UploadQuota, WithoutAQuotaTheDirectoryIsNotListed) {
  MappedDrives drives;
  FourHundredBytes(drives);
  auto recording = std::make_shared<InjectingFileSystem>(drives.fs());
  Page page(recording, Body({FilePart("f", "a.bin", "data")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Get(u"UserDiskSpaceLeft").currency(), Units(0));
  EXPECT_EQ(page.Upload(), component::kSuccess);
  EXPECT_EQ(page.Get(u"UserDiskSpaceLeft").currency(), Units(0));
  // CheckQuotaAtStart measures with ListFileLengths; ListFiles is checked as well, so that a
  // listing by the other call does not go unnoticed.
  EXPECT_TRUE(recording->CallsOf("ListFileLengths").empty());
  EXPECT_TRUE(recording->CallsOf("ListFiles").empty());
}

// The upload has only a form field and no directory, so the change from 1000 to -1 comes from the
// mode and not from a stored part.
TEST(UploadQuota, BlobOnlyModeSwitchesTheQuotaOff) {
  MappedDrives drives;
  Page page(Body({Field("a", "1")}), testing::kContentType);
  page.Put(u"UserDiskQuota", Variant::Long(1000));
  page.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  EXPECT_EQ(page.Upload(), component::kSuccess);
  EXPECT_EQ(page.Get(u"UserDiskQuota").currency(), Units(-1));
}

// The 4 bytes would fit easily into the 600 that are free, so it is the failed listing that
// refuses the upload. A directory of unknown size counts as one without room: the status is the
// quota's, and the space left reads 0.
TEST(UploadQuota, ADirectoryThatCannotBeMeasuredRefusesTheUpload) {
  MappedDrives drives;
  FourHundredBytes(drives);
  auto recording = std::make_shared<InjectingFileSystem>(
      drives.fs(), testing::FailEvery("ListFileLengths", err::kDeviceIo));
  Page page(recording, Body({FilePart("f", "a.bin", "data")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.Put(u"UserDiskQuota", Variant::Long(1000));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), component::kQuotaExceeded);
  EXPECT_FALSE(drives.Exists("up/a.bin"));
  EXPECT_EQ(page.Get(u"UserDiskSpaceLeft").currency(), Units(0));
}

}  // namespace
}  // namespace kelvo
