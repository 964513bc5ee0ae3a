// The wrappers of the file system: the injecting one the fault tests use, and a read-only
// stored file seen as a page sees it.
#include "platform/filesystem/file_system_wrapper.h"

#include <gtest/gtest.h>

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

// The injecting wrapper every fault test uses: it forwards to the real file system, logs
// each call in order, and fails exactly the calls its callback names.
TEST(InjectingFileSystem, ForwardsLogsAndFailsWhatItIsTold) {
  MappedDrives drives;
  drives.WriteFile("up/a.txt", "abc");
  testing::InjectingFileSystem wrapped(drives.fs(), testing::FailNth(4, err::kDeviceIo));
  EXPECT_TRUE(wrapped.DirectoryExists(u"C:\\up\\"));
  ASSERT_EQ(wrapped.ListFiles(u"C:\\up").size(), 1u);
  EXPECT_EQ(wrapped.StatFile(u"C:\\up\\a.txt")->size, 3);
  try {
    wrapped.RemoveFile(u"C:\\up\\a.txt");
    ADD_FAILURE() << "the fourth call was to fail";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), err::kDeviceIo);
  }
  EXPECT_TRUE(drives.Exists("up/a.txt"));
  wrapped.RemoveFile(u"C:\\up\\a.txt");
  EXPECT_FALSE(drives.Exists("up/a.txt"));
  EXPECT_EQ(wrapped.calls(),
            (std::vector<std::string>{"DirectoryExists C:\\up\\", "ListFiles C:\\up",
                                      "StatFile C:\\up\\a.txt", "RemoveFile C:\\up\\a.txt",
                                      "RemoveFile C:\\up\\a.txt"}));
  EXPECT_EQ(wrapped.failures(), 1u);
  EXPECT_EQ(wrapped.failed(), "RemoveFile C:\\up\\a.txt");
}

TEST(InjectingFileSystem, AFailedWriteStoresHalfOfItsData) {
  MappedDrives drives;
  drives.MakeDir("up");
  testing::InjectingFileSystem wrapped(drives.fs(), testing::FailEvery("Write", err::kDiskFull));
  auto file = wrapped.OpenForWrite(u"C:\\up\\a.txt");
  const std::string data = "0123456789";
  EXPECT_THROW(file->Write({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}),
               Failure);
  file->Close();
  EXPECT_EQ(drives.ReadFile("up/a.txt"), "01234");
  EXPECT_EQ(wrapped.CallsOf("Write"), std::vector<std::string>{"C:\\up\\a.txt"});
}

// A working file's calls are logged and failed like the others: the reservation, the
// opening for update, and each WriteAt (half of its data written first), Sync and Close.
TEST(InjectingFileSystem, FailsTheCallsOfAWorkingFile) {
  MappedDrives drives;
  drives.MakeDir("up");
  testing::InjectingFileSystem wrapped(drives.fs());
  wrapped.set_fault(testing::FailEvery("CreateReserved", err::kDiskFull));
  EXPECT_THROW(wrapped.CreateReserved(u"C:\\up\\w.part", 10), Failure);
  EXPECT_FALSE(drives.Exists("up/w.part"));
  wrapped.set_fault(testing::FailEvery("WriteAt", err::kDiskFull));
  wrapped.CreateReserved(u"C:\\up\\w.part", 10);
  auto file = wrapped.OpenForUpdate(u"C:\\up\\w.part");
  const std::string data = "0123456789";
  EXPECT_THROW(file->WriteAt(0, {reinterpret_cast<const std::uint8_t*>(data.data()), 10}), Failure);
  wrapped.set_fault(testing::FailEvery("Sync", err::kDeviceIo));
  EXPECT_THROW(file->Sync(), Failure);
  wrapped.set_fault({});
  file->Close();
  EXPECT_EQ(drives.ReadFile("up/w.part"), std::string("01234\0\0\0\0\0", 10));
  EXPECT_EQ(wrapped.calls(), (std::vector<std::string>{
                                 "CreateReserved C:\\up\\w.part", "CreateReserved C:\\up\\w.part",
                                 "OpenForUpdate C:\\up\\w.part", "WriteAt C:\\up\\w.part",
                                 "Sync C:\\up\\w.part", "Close C:\\up\\w.part"}));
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
