// The rollback of a failed upload as the page sees it: every file it wrote is deleted, last
// written first (also the one whose listing was refused), and every entry goes, also the
// entry of a file that cannot be deleted.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::MappedDrives;
using testing::Page;

TEST(Rollback, TakesEveryListedFileBackAndEveryEntryEvenWhenAFileStays) {
  MappedDrives drives;
  // One file cannot be deleted.
  auto disk = std::make_shared<testing::InjectingFileSystem>(
      drives.fs(), [](std::string_view op, TextView path, std::uint32_t) {
        return op == "RemoveFile" && path == u"C:\\up\\b.txt" ? err::kPathFileAccess : 0;
      });
  // The third part repeats a field name: the collection refuses it and the upload fails.
  Page page(disk,
            Body({FilePart("f1", "a.txt", "1"), FilePart("f2", "b.txt", "22"),
                  FilePart("f3", "c.txt", "333"), FilePart("f1", "d.txt", "4444")}),
            testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kKeyExists);
  EXPECT_EQ(page.Get(u"NumOfUploadedFiles").ToLong(), 0);
  EXPECT_EQ(disk->CallsOf("RemoveFile"),
            (std::vector<std::string>{"C:\\up\\d.txt", "C:\\up\\c.txt", "C:\\up\\b.txt",
                                      "C:\\up\\a.txt"}));
  EXPECT_FALSE(drives.Exists("up/a.txt"));
  EXPECT_EQ(drives.ReadFile("up/b.txt"), "22");
  EXPECT_FALSE(drives.Exists("up/c.txt"));
  EXPECT_FALSE(drives.Exists("up/d.txt")) << "written, never listed, and taken back all the same";
}

}  // namespace
}  // namespace kelvo
