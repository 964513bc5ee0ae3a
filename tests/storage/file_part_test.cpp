// File parts against the quota, read-only files and the database store's failure.
#include <gtest/gtest.h>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;

// Each test prepares drive_ first, then builds the upload with NewPage, adds its own settings,
// runs Upload and reads the outcome through the helpers and the disk. The order matters where
// files must already exist when the upload measures the directory. drive_ is declared before
// page_, so the page is destroyed while the mapped drive still exists.
class FilePartTest : public ::testing::Test {
 protected:
  // A second call in one test would destroy the page made by the first, and a reference kept from
  // that call would dangle.
  Page& NewPage(const std::string& body) {
    page_ = std::make_unique<Page>(body, testing::kContentType);
    page_->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
    page_->upload->Call(u"FileExtensionList");
    return *page_;
  }
  std::int32_t ErrNum() { return page_->Get(u"GetLastErrNum").ToLong(); }
  std::int32_t Listed() {
    return page_->upload->Get(u"UploadedFileInfo").ToObject()->Get(u"Count").ToLong();
  }
  std::string SpaceLeft() { return page_->Get(u"UserDiskSpaceLeft").currency().ToDecimal(); }

  testing::MappedDrives drive_;
  std::unique_ptr<Page> page_;
};

// The old file leaves 1000 - 300 = 700 free, too little for 900 bytes. Only with the 300 credited
// first does the charge fit: 700 + 300 - 900 = 100.
TEST_F(FilePartTest, AReplacedFileIsGivenBackBeforeTheNewOneIsCharged) {
  drive_.WriteFile("up/a.txt", std::string(300, 'o'));
  Page& p = NewPage(Body({FilePart("f", "a.txt", std::string(900, 'n'))}));
  p.Put(u"UserDiskQuota", Variant::Long(1000));
  EXPECT_EQ(p.Upload(), component::kSuccess);
  EXPECT_EQ(SpaceLeft(), "100");
  EXPECT_EQ(drive_.ReadFile("up/a.txt"), std::string(900, 'n'));
}

TEST_F(FilePartTest, APartThatDoesNotFitIsSkippedAndTheWalkGoesOn) {
  Page& p = NewPage(
      Body({FilePart("big", "big.bin", std::string(700, 'b')), FilePart("small", "s.bin", "ss")}));
  p.Put(u"UserDiskQuota", Variant::Long(500));
  // With the rollback on, the refused part would also cost s.bin its place; off, the test can see
  // that the walk reached it. The 700 bytes are refused without a charge, then 2 are taken from
  // 500.
  p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  EXPECT_EQ(p.Upload(), component::kQuotaExceeded);
  EXPECT_FALSE(drive_.Exists("up/big.bin"));
  EXPECT_EQ(drive_.ReadFile("up/s.bin"), "ss");
  EXPECT_EQ(Listed(), 1);
  EXPECT_EQ(SpaceLeft(), "498");
  // A quota refusal shows in the status alone; the error record stays at 0.
  EXPECT_EQ(ErrNum(), 0);
}

TEST_F(FilePartTest, AFullDirectoryRefusesTheUploadAtTheStart) {
  drive_.WriteFile("up/old.bin", std::string(1000, 'x'));
  Page& p = NewPage(Body({FilePart("f", "a.txt", "a")}));
  // 1000 - 1000 leaves 0, and a start with nothing left is refused before a part is stored.
  p.Put(u"UserDiskQuota", Variant::Long(1000));
  EXPECT_EQ(p.Upload(), component::kQuotaExceeded);
  EXPECT_FALSE(drive_.Exists("up/a.txt"));
  EXPECT_EQ(SpaceLeft(), "0");
}

TEST_F(FilePartTest, AReadOnlyFileAtTheStoredPathIsAnAccessErrorAndStays) {
  drive_.WriteFile("up/a.txt", "keep me");
  fs::DefaultFileSystem()->SetAttributes(u"C:\\up\\a.txt", fs::kReadOnly);
  Page& p = NewPage(Body({FilePart("f", "a.txt", "new")}));
  EXPECT_EQ(p.Upload(), component::kAccessDenied);
  EXPECT_EQ(ErrNum(), err::kPathFileAccess);
  EXPECT_EQ(drive_.ReadFile("up/a.txt"), "keep me");
}

// SQLite creates a missing database file but not a missing directory, so opening this source
// fails. The 3 bytes charged for the file are credited again, which brings 97 back to 100.
TEST_F(FilePartTest, AFailedDatabaseStoreGivesTheFileAndTheQuotaBack) {
  Page& p = NewPage(Body({FilePart("f", "a.txt", "abc")}));
  p.Put(u"UserDiskQuota", Variant::Long(100));
  p.Put(u"ConnectionString", Variant(Text(u"Provider=SQLite;Data Source=/nonexistent/dir/x.db")));
  p.Put(u"BLOBSQL", Variant(Text(u"SELECT data FROM t")));
  p.Put(u"BLOBFieldName", Variant(Text(u"data")));
  EXPECT_EQ(p.Upload(), component::kBlobStoreFailed);
  EXPECT_FALSE(drive_.Exists("up/a.txt"));
  EXPECT_EQ(Listed(), 0);
  EXPECT_EQ(SpaceLeft(), "100");
  EXPECT_NE(ErrNum(), 0);
}

// The part has the name of an existing file, so a write to disk would show as changed contents.
// The quota put as 100 reads -1 afterwards, the value for no quota.
TEST_F(FilePartTest, BlobOnlyModeWithAFailingStoreLeavesTheDiskAlone) {
  drive_.WriteFile("up/a.txt", "untouched");
  Page& p = NewPage(Body({FilePart("f", "a.txt", "abc")}));
  p.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  p.Put(u"UserDiskQuota", Variant::Long(100));
  p.Put(u"ConnectionString", Variant(Text(u"Provider=SQLite;Data Source=/nonexistent/dir/x.db")));
  p.Put(u"BLOBSQL", Variant(Text(u"SELECT data FROM t")));
  EXPECT_EQ(p.Upload(), component::kBlobStoreFailed);
  EXPECT_EQ(drive_.ReadFile("up/a.txt"), "untouched");
  EXPECT_EQ(p.Get(u"UserDiskQuota").currency().ToDecimal(), "-1");
}

}  // namespace
}  // namespace kelvo
