// One finished file handed to an Upload object through its C++ interface, as a resumable
// upload's host hands in a file it put together: the same naming, filter, quota and store
// stages as a file part of a body, the same collection, status and outcome.
#include "component/finished_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component/status.h"
#include "component/upload.h"
#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

using component::FinishedFile;
using component::Upload;
using testing::MappedDrives;

// One row of the table: what the host hands in, how the page is set up before, and what must be
// seen afterwards in the status, the outcome word, the collection and the directory. Members left
// out of a row keep the defaults here, so a row names only what matters to it.
struct FinishedCase {
  const char* what = "";
  std::string client_name{};
  std::string data{};
  Text query{};
  std::function<void(Upload&, const MappedDrives&)> setup{};
  std::int16_t want_status{};
  std::string want_word{};
  std::vector<std::string> listed{};             // FileName of every entry afterwards
  std::map<std::string, std::string> on_disk{};  // every file under up\, with its contents
  // GetLastErrNum afterwards. The refusals by filter, name and quota leave it 0 and show only in
  // the status; the directory in the way is the row that sets it.
  std::int32_t error_number = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// the raw bytes of the struct.
void PrintTo(const FinishedCase& c, std::ostream* os) { *os << c.what; }

// Called without an argument, FileExtensionList lets files of different extensions through. The
// signature is that of FinishedCase::setup, so a row can name the function directly and the longer
// setups can call it first.
void Every(Upload& u, const MappedDrives&) { u.Call(u"FileExtensionList"); }

// The file travels in `data`; no working file is named. Its part number is 1, which is why the row
// that picks a name through the query has to use ServerName1.
FinishedFile FileOf(const FinishedCase& c) {
  return {.field_name = u"file",
          .client_name = FromUtf8(c.client_name),
          .file_part_number = 1,
          .raw_query = c.query,
          .data = ByteArray::Copy(
              std::span(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size()))};
}

// The initializers must follow the order in which FinishedCase declares its members, or the table
// does not compile.
std::vector<FinishedCase> Cases() {
  return {
      {.what = "stored under the client name without its path",
       .client_name = "C:\\docs\\report.txt",
       .data = "whole file",
       .setup = Every,
       .want_status = component::kSuccess,
       .want_word = "stored",
       .listed = {"report.txt"},
       .on_disk = {{"report.txt", "whole file"}}},
      {.what = "the ServerName value of its number names it",
       .client_name = "a.txt",
       .data = "x",
       .query = u"ServerName1=chosen.txt",
       .setup = Every,
       .want_status = component::kSuccess,
       .want_word = "stored",
       .listed = {"chosen.txt"},
       .on_disk = {{"chosen.txt", "x"}}},
      {.what = "the page's saved name, prefix and suffix",
       .client_name = "a.txt",
       .data = "x",
       .setup =
           [](Upload& u, const MappedDrives& d) {
             // The three settings combine around the base name: "p_" + "saved" + "_s", then the
             // extension ".dat", gives p_saved_s.dat. Nothing of the client name a.txt is left in
             // it.
             Every(u, d);
             u.Call(u"SaveUploadedFilesAs", {Variant(u"saved.dat")});
             u.Put(u"SaveFileWithPrefix", Variant(u"p_"));
             u.Put(u"SaveFileWithSuffix", Variant(u"_s"));
           },
       .want_status = component::kSuccess,
       .want_word = "stored",
       .listed = {"p_saved_s.dat"},
       .on_disk = {{"p_saved_s.dat", "x"}}},
      {.what = "the extension filter refuses it",
       .client_name = "tool.exe",
       .data = "MZ",
       .setup = [](Upload& u,
                   const MappedDrives&) { u.Call(u"FileExtensionList", {Variant(u"txt")}); },
       .want_status = component::kExtensionRefused,
       .want_word = "refused_extension",
       .listed = {},
       .on_disk = {}},
      {.what = "an unsafe name is refused",
       .client_name = "a?b.txt",
       .data = "x",
       .setup = Every,
       .want_status = component::kExtensionRefused,
       .want_word = "refused_name",
       .listed = {},
       .on_disk = {}},
      {.what = "over the quota",
       .client_name = "big.txt",
       .data = std::string(50, 'b'),
       .setup =
           [](Upload& u, const MappedDrives& d) {
             // The directory holds no files yet, so the whole quota of 20 bytes is left and the 50
             // bytes of big.txt do not fit.
             Every(u, d);
             u.Put(u"UserDiskQuota", Variant::Long(20));
           },
       .want_status = component::kQuotaExceeded,
       .want_word = "refused_quota",
       .listed = {},
       .on_disk = {}},
      {.what = "a file it replaces is replaced",
       .client_name = "same.txt",
       .data = "new",
       .setup =
           [](Upload& u, const MappedDrives& d) {
             // The old file is written before the store runs. No conflict policy is set on this
             // Upload, so the row also pins down that the default is to replace.
             Every(u, d);
             d.WriteFile("up/same.txt", "old");
           },
       .want_status = component::kSuccess,
       .want_word = "stored",
       .listed = {"same.txt"},
       .on_disk = {{"same.txt", "new"}}},
      {.what = "a directory in the way is the access error",
       .client_name = "sub.d",
       .data = "x",
       .setup =
           [](Upload& u, const MappedDrives& d) {
             // The name itself passes the filter and the name rules; the failure comes only when
             // the store meets the directory. That directory stays, but FilesUnder lists regular
             // files alone, so `on_disk` is empty.
             Every(u, d);
             d.MakeDir("up/sub.d");
           },
       .want_status = component::kAccessDenied,
       .want_word = "store_failed",
       .listed = {},
       .on_disk = {},
       .error_number = err::kPathFileAccess},
  };
}

// Every file under `root`, relative to it, with its contents.
std::map<std::string, std::string> FilesUnder(const MappedDrives& d) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  const auto root = d.Host("up");
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (e.is_regular_file()) {
      // The key keeps any subdirectory, with forward slashes on each platform, so a file stored
      // one level too deep would not match the expected name.
      const std::string relative = std::filesystem::relative(e.path(), root).generic_string();
      files[relative] = d.ReadFile("up/" + relative);
    }
  }
  return files;
}

class FinishedFileTest : public ::testing::TestWithParam<FinishedCase> {};

// Runs one row from setup to store, then compares the outcome, the collection and the disk, so
// that a refusal which still left a file or an entry behind would fail.
TEST_P(FinishedFileTest, GoesThroughTheStagesOfAFilePart) {
  const FinishedCase& c = GetParam();
  MappedDrives drive;
  auto upload = std::make_shared<Upload>(drive.fs());
  upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  // Runs after UpLoadPath is set and before the store, so a row can put files in the way or change
  // settings the store will read.
  c.setup(*upload, drive);

  EXPECT_EQ(upload->StoreFinishedFile(FileOf(c)), c.want_status);
  // An assertion that ends the test, since the next lines index entry 0.
  ASSERT_EQ(upload->part_outcomes().size(), 1U);
  EXPECT_EQ(component::OutcomeWord(upload->part_outcomes()[0].outcome), c.want_word);
  // The size is recorded for refused files too: big.txt is expected with 50 although none of it is
  // stored.
  EXPECT_EQ(upload->part_outcomes()[0].size, static_cast<std::int64_t>(c.data.size()));
  std::vector<std::string> listed;
  auto& files = upload->state().Files();
  // The collection counts from 1. After a refusal it is empty, the loop does not run, and the
  // comparison of `listed` below does the checking.
  for (std::int32_t i = 1; i <= files.Count(); ++i) {
    listed.push_back(ToUtf8(files.At(i)->file_name));
    EXPECT_EQ(files.At(i)->form_name, u"file");
    // The client's path survives here: C:\docs\report.txt is listed as report.txt but keeps its
    // full client name in cli_path.
    EXPECT_EQ(files.At(i)->cli_path, FromUtf8(c.client_name));
    EXPECT_EQ(files.At(i)->file_len, static_cast<std::int32_t>(c.data.size()));
  }
  EXPECT_EQ(listed, c.listed);
  EXPECT_EQ(FilesUnder(drive), c.on_disk);
  EXPECT_EQ(upload->Get(u"GetLastErrNum").ToLong(), c.error_number);
}

INSTANTIATE_TEST_SUITE_P(Files, FinishedFileTest, ::testing::ValuesIn(Cases()),
                         testing::CaseName<FinishedCase>);

// Two calls on one Upload share its collection. Field names are compared without regard to case,
// so "F" meets the "f" of the first call, and the error rolls back the file the earlier call had
// stored as well.
TEST(FinishedFiles, ASecondUnderTheSameFieldTakesBothBack) {
  MappedDrives drive;
  auto upload = std::make_shared<Upload>(drive.fs());
  upload->Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  upload->Call(u"FileExtensionList");
  const std::string data = "x";
  const ByteArray bytes =
      ByteArray::Copy(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  // Must succeed, or the second call would have nothing to collide with and nothing to take back.
  ASSERT_EQ(upload->StoreFinishedFile({.field_name = u"f",
                                       .client_name = u"one.txt",
                                       .file_part_number = 1,
                                       .raw_query = {},
                                       .data = bytes}),
            component::kSuccess);
  // The stored names differ, so the field name is the only thing that can clash.
  EXPECT_EQ(upload->StoreFinishedFile({.field_name = u"F",
                                       .client_name = u"two.txt",
                                       .file_part_number = 1,
                                       .raw_query = {},
                                       .data = bytes}),
            component::kUploadFailed);
  EXPECT_EQ(upload->Get(u"GetLastErrNum").ToLong(), err::kKeyExists);
  // The list belongs to the latest call, so entry 0 is two.txt and not the file stored first.
  EXPECT_EQ(component::OutcomeWord(upload->part_outcomes()[0].outcome), "repeated_field");
  // The rollback has to clear both places, the collection here and the directory below.
  EXPECT_EQ(upload->state().Files().Count(), 0);
  EXPECT_TRUE(FilesUnder(drive).empty());
}

}  // namespace
}  // namespace kelvo
