// A disk that fills up in the middle of a write, as the page and the disk see it: the upload
// ends with -7 and the error record's 61, the partial file is taken away, the upload's other
// files are taken back, and a file the write would have replaced stays whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;

struct DiskFullCase {
  const char* what;
  std::map<std::string, std::string> before;  // files in C:\up\ before the upload
  std::vector<testing::Part> parts;
  std::map<std::string, std::string> after;  // every file in C:\up\ afterwards
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.what; }

const DiskFullCase kCases[] = {
    {.what = "a file part that fills the disk leaves nothing of itself",
     .before = {},
     .parts = {FilePart("f", "big.txt", std::string(100, 'x'))},
     .after = {}},
    {.what = "an earlier file of the upload is taken back",
     .before = {},
     .parts = {FilePart("a", "first.txt", ""), FilePart("b", "second.txt", "0123456789")},
     .after = {}},
    {.what = "the file the write would have replaced stays whole",
     .before = {{"a.txt", "the old file, whole"}},
     .parts = {FilePart("f", "a.txt", "0123456789")},
     .after = {{"a.txt", "the old file, whole"}}},
};

// Every file directly in `dir`, name -> contents (working files too).
std::map<std::string, std::string> FilesIn(const testing::MappedDrives& drive) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(drive.Host("up"))) {
    out[e.path().filename().string()] = drive.ReadFile("up/" + e.path().filename().string());
  }
  return out;
}

class DiskFull : public ::testing::TestWithParam<DiskFullCase> {};

TEST_P(DiskFull, EndsTheUploadAndLeavesNoPartialFile) {
  const DiskFullCase& c = GetParam();
  testing::MappedDrives drive;
  drive.MakeDir("up");
  for (const auto& [name, data] : c.before) drive.WriteFile("up/" + name, data);
  // Every write stores half of its data, then finds the disk full.
  Page page(std::make_shared<testing::InjectingFileSystem>(
                drive.fs(), testing::FailEvery("Write", err::kDiskFull)),
            Body(c.parts), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kDiskFull);
  EXPECT_EQ(page.Get(u"GetLastErrDescription").text(), u"Disk full");
  EXPECT_EQ(page.Get(u"NumOfUploadedFiles").ToLong(), 0);
  EXPECT_EQ(FilesIn(drive), c.after);
}

INSTANTIATE_TEST_SUITE_P(Writes, DiskFull, ::testing::ValuesIn(kCases),
                         testing::CaseName<DiskFullCase>);

}  // namespace
}  // namespace kelvo
