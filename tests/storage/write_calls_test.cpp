// The calls the write path makes on the file system, counted through a recording one: the
// stored name looked up once, a new working file made exclusively, no link when there is no
// old file, no lock without a quota, and with syncing on the file synced before its rename
// and the directory once after the last rename. Also what each conflict policy leaves on
// disk and lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "component/status.h"
#include "component/upload.h"
#include "storage/conflict_policy.h"
#include "support/case_name.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using storage::ConflictPolicy;
using testing::Body;
using testing::FilePart;
using testing::InjectingFileSystem;
using testing::MappedDrives;
using testing::Page;
using Calls = std::vector<std::string>;

// The calls with every reserved name's digits written as one W: ~kelvo-W.tmp for a working
// file (its digits are random), ~kelvo-W.undo for a kept copy (named after a file identity).
Calls Normalized(const Calls& calls) {
  constexpr std::string_view kPrefix = "~kelvo-";
  Calls out;
  for (const std::string& c : calls) {
    std::string n;
    size_t from = 0;
    for (size_t at = c.find(kPrefix); at != std::string::npos; at = c.find(kPrefix, from)) {
      n.append(c, from, at + kPrefix.size() - from);
      n.push_back('W');
      from = c.find_first_not_of("0123456789abcdef", at + kPrefix.size());
      // When the digits run to the end of the call nothing is left to copy, and size() is still a
      // valid start for the append after the loop.
      from = from == std::string::npos ? c.size() : from;
    }
    // Copies what follows the last reserved name, or the whole call when it holds none.
    n.append(c, from);
    out.push_back(std::move(n));
  }
  return out;
}

// One upload and the calls expected of it. The defaults describe a successful, unsynced upload
// under the replace policy, so a row states only where it differs.
struct CallCase {
  const char* what;
  fs::Durability durability = fs::Durability::kUnsynced;
  ConflictPolicy conflict = ConflictPolicy::kReplace;
  std::vector<std::string> existing = {};  // files in C:\up before the upload
  std::vector<testing::Part> parts = {};
  std::int16_t status = component::kSuccess;
  // Compared as a whole, so an extra, missing or reordered call fails the row.
  Calls calls = {};  // every call after the directory's test, in order
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.what; }

// In every row that stores a file, the bytes are written, the identity read and the working file
// closed before the rename that makes the stored name visible. A rename that expects a free name
// is the no-replace kind, so a taken name is found by the rename itself. That is why the rename
// policy needs no look-up: with a.txt and a (1).txt present it tries both and settles on a
// (2).txt.
const CallCase kCallCases[] = {
    {.what = "a new name, no sync: six calls",
     .parts = {FilePart("f", "a.txt", "aaa")},
     .calls = {"LookUp C:\\up\\a.txt", "OpenForWrite C:\\up\\~kelvo-W.tmp",
               "Write C:\\up\\~kelvo-W.tmp", "Identity C:\\up\\~kelvo-W.tmp",
               "Close C:\\up\\~kelvo-W.tmp", "RenameNoReplace C:\\up\\a.txt"}},
    {.what = "two new names synced: each file before its rename, the directory once at the end",
     .durability = fs::Durability::kSynced,
     .parts = {FilePart("f", "a.txt", "aaa"), FilePart("g", "b.txt", "bbb")},
     .calls = {"LookUp C:\\up\\a.txt", "OpenForWrite C:\\up\\~kelvo-W.tmp",
               "Write C:\\up\\~kelvo-W.tmp", "Sync C:\\up\\~kelvo-W.tmp",
               "Identity C:\\up\\~kelvo-W.tmp", "Close C:\\up\\~kelvo-W.tmp",
               "RenameNoReplace C:\\up\\a.txt", "LookUp C:\\up\\b.txt",
               "OpenForWrite C:\\up\\~kelvo-W.tmp", "Write C:\\up\\~kelvo-W.tmp",
               "Sync C:\\up\\~kelvo-W.tmp", "Identity C:\\up\\~kelvo-W.tmp",
               "Close C:\\up\\~kelvo-W.tmp", "RenameNoReplace C:\\up\\b.txt",
               "SyncDirectory C:\\up\\"}},
    {.what = "an old file replaced: kept under a second name until the upload ends",
     .existing = {"a.txt"},
     .parts = {FilePart("f", "a.txt", "aaa")},
     // The replacement and the end take their turns in the directory (kept_copies.h).
     .calls = {"LookUp C:\\up\\a.txt", "OpenForWrite C:\\up\\~kelvo-W.tmp",
               "Write C:\\up\\~kelvo-W.tmp", "Identity C:\\up\\~kelvo-W.tmp",
               "Close C:\\up\\~kelvo-W.tmp", "LockDirectory C:\\up\\",
               "StatFile C:\\up\\~kelvo-W.undo", "LinkFile C:\\up\\~kelvo-W.undo",
               "RenameReplacing C:\\up\\a.txt", "LockDirectory C:\\up\\",
               "RemoveFile C:\\up\\~kelvo-W.undo"}},
    {.what = "rename, a free name: no look-up at all",
     .conflict = ConflictPolicy::kRename,
     .parts = {FilePart("f", "a.txt", "aaa")},
     .calls = {"OpenForWrite C:\\up\\~kelvo-W.tmp", "Write C:\\up\\~kelvo-W.tmp",
               "Identity C:\\up\\~kelvo-W.tmp", "Close C:\\up\\~kelvo-W.tmp",
               "RenameNoReplace C:\\up\\a.txt"}},
    {.what = "rename, a taken name: the next numbers tried, each in one call",
     .conflict = ConflictPolicy::kRename,
     .existing = {"a.txt", "a (1).txt"},
     .parts = {FilePart("f", "a.txt", "aaa")},
     .calls = {"OpenForWrite C:\\up\\~kelvo-W.tmp", "Write C:\\up\\~kelvo-W.tmp",
               "Identity C:\\up\\~kelvo-W.tmp", "Close C:\\up\\~kelvo-W.tmp",
               "RenameNoReplace C:\\up\\a.txt", "RenameNoReplace C:\\up\\a (1).txt",
               "RenameNoReplace C:\\up\\a (2).txt"}},
    {.what = "refuse, a taken name: refused at the look-up, nothing written",
     .conflict = ConflictPolicy::kRefuse,
     .existing = {"a.txt"},
     .parts = {FilePart("f", "a.txt", "aaa")},
     .status = component::kExtensionRefused,
     .calls = {"LookUp C:\\up\\a.txt"}},
};

class WriteCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(WriteCalls, AreTheFewestTheSemanticsAllow) {
  const CallCase& c = GetParam();
  MappedDrives drives;
  // These files are set up through the drives, not through the recorder, so they add no calls to
  // the list.
  for (const auto& name : c.existing) drives.WriteFile("up/" + name, "old");
  // Rows without existing files have not created the directory yet, and the upload's first call
  // tests for it.
  drives.MakeDir("up");
  auto recording = std::make_shared<InjectingFileSystem>(drives.fs());
  recording->set_durability(c.durability);
  // The recorder becomes the default file system before the page is built, so that the upload's
  // calls go through it.
  fs::SetDefaultFileSystem(recording);
  Page page(Body(c.parts), testing::kContentType);
  page.upload->SetConflictPolicy(c.conflict);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), c.status);
  Calls calls = Normalized(recording->calls());
  // Stops the test here on an empty list, since front() and erase() below need an element.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "DirectoryExists C:\\up\\");
  // The directory's test is the same in every row, so it is checked once above and dropped,
  // leaving the rows to begin with the first call for a file.
  calls.erase(calls.begin());
  EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Kelvo, WriteCalls, ::testing::ValuesIn(kCallCases),
                         testing::CaseName<CallCase>);

// The figure the many-files bench holds the write path to, per stored file, syncing off.
constexpr size_t kMostCallsPerNewFile = 6;

TEST(WriteCalls, ManyNewFilesCostAtMostSixCallsEachAndNoLockWithoutAQuota) {
  MappedDrives drives;
  drives.MakeDir("up");
  auto recording = std::make_shared<InjectingFileSystem>(drives.fs());
  recording->set_durability(fs::Durability::kUnsynced);
  fs::SetDefaultFileSystem(recording);
  constexpr size_t kFiles = 200;
  std::vector<testing::Part> parts;
  for (size_t i = 0; i < kFiles; ++i) {
    std::string number = std::to_string(i);
    parts.push_back(FilePart("f" + number, number.append(".bin"), "4 KiB"));
  }
  Page page(Body(parts), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  ASSERT_EQ(page.Upload(), component::kSuccess);
  // Makes sure the limit below is measured over 200 files really stored, not over an upload that
  // ended early.
  ASSERT_EQ(page.Get(u"NumOfUploadedFiles").ToLong(), static_cast<std::int32_t>(kFiles));
  const size_t per_call = 1;  // the directory's test
  // At most 1 + 200 * 6 = 1201 calls. The six are those of the first row in kCallCases: look-up,
  // open, write, identity, close and rename.
  EXPECT_LE(recording->operations(), per_call + kFiles * kMostCallsPerNewFile);
  // The names differ and the directory starts empty, so nothing is replaced. Replacing a file
  // would need both a lock and a link, even without a quota.
  EXPECT_TRUE(recording->CallsOf("LockDirectory").empty());
  EXPECT_TRUE(recording->CallsOf("LinkFile").empty());
}

TEST(WriteCalls, AQuotaLocksAndMeasuresOncePerCallNotPerFile) {
  MappedDrives drives;
  drives.MakeDir("up");
  auto recording = std::make_shared<InjectingFileSystem>(drives.fs());
  recording->set_durability(fs::Durability::kUnsynced);
  fs::SetDefaultFileSystem(recording);
  // Two parts in one upload, so a lock or a measurement made per file would be counted twice
  // below.
  Page page(Body({FilePart("f", "a.txt", "a"), FilePart("g", "b.txt", "b")}),
            testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.Put(u"UserDiskQuota", Variant::Long(1000));
  page.upload->Call(u"FileExtensionList");
  ASSERT_EQ(page.Upload(), component::kSuccess);
  EXPECT_EQ(recording->CallsOf("LockDirectory").size(), 1U);
  // The directory's files are listed once to find the space in use, and the second part is checked
  // without another listing.
  EXPECT_EQ(recording->CallsOf("ListFileLengths").size(), 1U);
}

TEST(WriteCalls, ARollbackSyncsNothing) {
  MappedDrives drives;
  drives.MakeDir("up");
  auto recording = std::make_shared<InjectingFileSystem>(drives.fs());
  recording->set_durability(fs::Durability::kSynced);
  fs::SetDefaultFileSystem(recording);
  // a.txt comes first and is accepted, so there is a stored file to take back when b.exe is
  // refused.
  Page page(Body({FilePart("f", "a.txt", "a"), FilePart("g", "b.exe", "b")}),
            testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList", {Variant(u"txt")});
  ASSERT_EQ(page.Upload(), component::kExtensionRefused);
  // The directory sync comes after the last rename of an upload that succeeds. This one is refused
  // before that point, and the rollback adds no sync of its own although syncing is on.
  EXPECT_TRUE(recording->CallsOf("SyncDirectory").empty());
  EXPECT_FALSE(drives.Exists("up/a.txt"));
}

TEST(WriteCalls, ADirectorySyncThatFailsTakesTheUploadBackAndPutsTheOldFileBack) {
  MappedDrives drives;
  drives.WriteFile("up/a.txt", "old");
  auto recording = std::make_shared<InjectingFileSystem>(drives.fs());
  recording->set_durability(fs::Durability::kSynced);
  // With syncing on, the directory is synced only after the last rename, so the new a.txt already
  // stands under its name when this fails. The old bytes can then only come from the kept copy,
  // which must not have been removed yet.
  recording->set_fault(testing::FailEvery("SyncDirectory", err::kDeviceIo));
  fs::SetDefaultFileSystem(recording);
  Page page(Body({FilePart("f", "a.txt", "new")}), testing::kContentType);
  page.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  page.upload->Call(u"FileExtensionList");
  EXPECT_EQ(page.Upload(), component::kUploadFailed);
  // The page sees the file system's own error number, next to the general status for a failed
  // upload.
  EXPECT_EQ(page.Get(u"GetLastErrNum").ToLong(), err::kDeviceIo);
  EXPECT_EQ(drives.ReadFile("up/a.txt"), "old");
}

}  // namespace
}  // namespace kelvo
