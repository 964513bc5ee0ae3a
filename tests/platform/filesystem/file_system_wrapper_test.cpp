// Faults injected through FileSystemWrapper, seen as a page sees them: the status of
// Upload, the error record and the files left on disk.
#include "platform/filesystem/file_system_wrapper.h"

#include <gtest/gtest.h>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::MappedDrives;
using testing::Page;

// A disk that is full after `room` more bytes: a write stores what fits, then fails.
class DiskFullAfter : public fs::FileSystemWrapper {
 public:
  DiskFullAfter(std::shared_ptr<fs::FileSystem> target, size_t room)
      : FileSystemWrapper(std::move(target)), room_(room) {}

  std::unique_ptr<fs::WritableFile> OpenForWrite(TextView path) override {
    return std::make_unique<Limited>(FileSystemWrapper::OpenForWrite(path), room_);
  }

 private:
  class Limited : public fs::WritableFile {
   public:
    Limited(std::unique_ptr<fs::WritableFile> file, size_t& room)
        : file_(std::move(file)), room_(room) {}
    void Write(std::span<const std::uint8_t> data) override {
      const size_t fits = std::min(room_, data.size());
      file_->Write(data.first(fits));
      room_ -= fits;
      if (fits < data.size()) RaiseRuntime(err::kDiskFull);
    }
    void Close() override { file_->Close(); }

   private:
    std::unique_ptr<fs::WritableFile> file_;
    size_t& room_;
  };
  size_t room_;
};

TEST(FileSystemWrapper, AFullDiskEndsTheUploadAndTakesThePartialFileAway) {
  MappedDrives drives;
  fs::SetCurrentFileSystem(std::make_shared<DiskFullAfter>(drives.fs(), 10));
  Page page(Body({FilePart("f", "big.txt", std::string(100, 'x'))}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kDiskFull);
  EXPECT_EQ(page.Get(u"GetLastErrDescription").text(), u"Disk full");
  EXPECT_FALSE(drives.Exists("up/big.txt"));
}

TEST(FileSystemWrapper, ForwardsEverythingElseUnchanged) {
  MappedDrives drives;
  drives.WriteFile("up/a.txt", "abc");
  DiskFullAfter wrapped(drives.fs(), 0);
  EXPECT_TRUE(wrapped.DirectoryExists(u"C:\\up\\"));
  ASSERT_EQ(wrapped.ListFiles(u"C:\\up").size(), 1u);
  EXPECT_EQ(wrapped.StatFile(u"C:\\up\\a.txt")->size, 3);
  wrapped.RemoveFile(u"C:\\up\\a.txt");
  EXPECT_FALSE(drives.Exists("up/a.txt"));
}

TEST(ReadOnlyStoredPath, IsTheAccessErrorAndStaysUntouched) {
  MappedDrives drives;
  drives.WriteFile("up/a.txt", "original");
  drives.fs()->SetAttributes(u"C:\\up\\a.txt", fs::kReadOnly);
  Page page(Body({FilePart("f", "a.txt", "new data")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), component::kAccessDenied);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kPathFileAccess);
  EXPECT_EQ(drives.ReadFile("up/a.txt"), "original");
}

}  // namespace
}  // namespace kelvo
