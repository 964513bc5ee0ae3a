// RemoveUploadedFiles and KeepWrittenFiles: the files of an upload taken back again, or kept.
#include "storage/rollback.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "names/reserved_names.h"
#include "support/case_name.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

using testing::InjectingFileSystem;
using testing::MappedDrives;

// Runs the rollback and keep functions against real files on a mapped drive and checks what stands
// on disk afterwards. A test first builds the state an upload would have left, recording its files
// as storage::WrittenFile, then hands the list over newest first for a rollback. The identity in a
// record is read right after the write, so a file renamed over that name later no longer matches
// its record. The parameterized suite below does the same for records that also carry a working
// name.
class RollbackTest : public ::testing::Test {
 protected:
  // A file this upload wrote at up/NAME, as the store records it.
  storage::WrittenFile Wrote(const std::string& name, const std::string& data,
                             const std::string& kept = "") {
    // The file has to exist before its identity is read, because the result is dereferenced
    // unchecked. A kept name is only recorded here: a test that passes one creates that file
    // itself.
    drives_.WriteFile("up/" + name, data);
    const Text path = u"C:\\up\\" + FromUtf8(name);
    return {.path = path,
            .identity = *drives_.fs()->IdentityOf(path),
            .kept = kept.empty() ? Text() : u"C:\\up\\" + FromUtf8(kept)};
  }

  MappedDrives drives_;
  // No quota is put on this account except in GoesOnPastAFileThatCannotGo, so the other tests roll
  // back without one.
  storage::QuotaAccount quota_;
};

TEST_F(RollbackTest, TakesNamesLiterallyInTheOrderGiven) {
  std::vector<storage::WrittenFile> last_first = {Wrote("a?.txt", "x")};
  // Written second but put in front, so the list runs from the newest file to the oldest: a*.txt,
  // then a?.txt.
  last_first.insert(last_first.begin(), Wrote("a*.txt", "x"));
  // Both stored names, read as patterns, would match these two bystanders, so a removal that
  // expanded wildcards would take them too.
  drives_.WriteFile("up/ab.txt", "x");
  drives_.WriteFile("up/ac.txt", "x");
  InjectingFileSystem fs(drives_.fs());
  storage::RemoveUploadedFiles(fs, last_first, quota_);
  EXPECT_EQ(fs.CallsOf("RemoveFile"),
            (std::vector<std::string>{"C:\\up\\a*.txt", "C:\\up\\a?.txt"}));
  EXPECT_FALSE(drives_.Exists("up/a*.txt"));
  EXPECT_FALSE(drives_.Exists("up/a?.txt"));
  EXPECT_TRUE(drives_.Exists("up/ab.txt"));
  EXPECT_TRUE(drives_.Exists("up/ac.txt"));
}

TEST_F(RollbackTest, GoesOnPastAFileThatCannotGo) {
  drives_.MakeDir("up");
  quota_.PutUserDiskQuota(Currency::FromUnits(1000));
  // The directory is made first and is still empty here, so the account starts with the whole 1000
  // left.
  ASSERT_TRUE(quota_.CheckQuotaAtStart(*drives_.fs(), u"C:\\up\\"));
  // Written and then removed, so the record holds a real identity for a path that no longer
  // exists.
  storage::WrittenFile gone = Wrote("missing.txt", "m");
  drives_.fs()->RemoveFile(gone.path);
  storage::WrittenFile read_only = Wrote("ro.txt", "kept");
  drives_.fs()->SetAttributes(read_only.path, fs::kReadOnly);
  storage::WrittenFile b = Wrote("b.txt", "gone");
  // Leaves 300 of the 1000. The amount has nothing to do with the few bytes written, so reading
  // 1000 at the end shows the starting figure restored, not file lengths added back.
  ASSERT_TRUE(quota_.ChargeQuota(700));
  // b.txt comes after the missing and the read-only file, so it only goes if neither of them stops
  // the loop.
  std::vector<storage::WrittenFile> last_first = {gone, read_only, b};
  storage::RemoveUploadedFiles(*drives_.fs(), last_first, quota_);
  EXPECT_EQ(drives_.ReadFile("up/ro.txt"), "kept");
  EXPECT_FALSE(drives_.Exists("up/b.txt"));
  EXPECT_EQ(quota_.space_left(), Currency::FromUnits(1000));  // as it stood at the start
}

TEST_F(RollbackTest, PutsTheReplacedFileBackUnderItsName) {
  drives_.WriteFile("up/photo.png", "first upload");
  ASSERT_NO_THROW(drives_.fs()->LinkFile(u"C:\\up\\photo.png", u"C:\\up\\~kelvo-k.tmp"));
  // The old name is dropped before Wrote reuses it. Written in place, the new bytes would go into
  // the file that the kept name also links to, and "first upload" would be lost.
  drives_.fs()->RemoveFile(u"C:\\up\\photo.png");
  std::vector<storage::WrittenFile> last_first = {Wrote("photo.png", "second", "~kelvo-k.tmp")};
  storage::RemoveUploadedFiles(*drives_.fs(), last_first, quota_);
  EXPECT_EQ(drives_.ReadFile("up/photo.png"), "first upload");
  EXPECT_FALSE(drives_.Exists("up/~kelvo-k.tmp"));
}

TEST_F(RollbackTest, LeavesANewerUploadsFileAlone) {
  drives_.WriteFile("up/~kelvo-k.tmp", "older");
  storage::WrittenFile ours = Wrote("a.txt", "ours", "~kelvo-k.tmp");
  drives_.WriteFile("up/newer.tmp", "newer upload");  // renamed over ours
  // From here a.txt names a file whose identity differs from the one in ours, which is how the
  // rollback can tell that the name is no longer its own.
  drives_.fs()->RenameReplacing(u"C:\\up\\newer.tmp", ours.path);
  std::vector<storage::WrittenFile> last_first = {ours};
  storage::RemoveUploadedFiles(*drives_.fs(), last_first, quota_);
  EXPECT_EQ(drives_.ReadFile("up/a.txt"), "newer upload");
  // The kept copy goes as well: with the newer file holding the name, "older" is not put back.
  EXPECT_FALSE(drives_.Exists("up/~kelvo-k.tmp"));
}

TEST_F(RollbackTest, KeepingTheFilesLetsTheReplacedOnesGo) {
  drives_.WriteFile("up/~kelvo-k.tmp", "older");
  // One record with a kept copy and one without, so an empty kept name has to be passed over.
  std::vector<storage::WrittenFile> written = {Wrote("a.txt", "ours", "~kelvo-k.tmp"),
                                               Wrote("b.txt", "new")};
  storage::KeepWrittenFiles(*drives_.fs(), written);
  EXPECT_EQ(drives_.ReadFile("up/a.txt"), "ours");
  EXPECT_EQ(drives_.ReadFile("up/b.txt"), "new");
  EXPECT_FALSE(drives_.Exists("up/~kelvo-k.tmp"));
}

// A file stored by renaming a host's working file into place gets that name back when its
// upload rolls back, wherever it stands, so the host finds its working file whole.
struct WorkingCase {
  const char* what = "";
  bool replaced_a_file = false;      // ours replaced "older", kept as its kept copy
  bool newer_replaced_ours = false;  // a newer upload's file holds the name, ours its kept copy
  std::map<std::string, std::string> want{};  // every file in up\ afterwards (the kept: "KEPT")
};

class WorkingFileRollbackTest : public ::testing::TestWithParam<WorkingCase> {};

TEST_P(WorkingFileRollbackTest, GivesTheHostItsWorkingFileBack) {
  const WorkingCase& c = GetParam();
  MappedDrives drives;
  const std::string part = "~kelvo-0123456789abcdef0123456789abcdef.part";
  drives.WriteFile("up/a.txt", "ours");
  const Text path = u"C:\\up\\a.txt";
  storage::WrittenFile ours{.path = path,
                            .identity = *drives.fs()->IdentityOf(path),
                            .kept = {},
                            .working = u"C:\\up\\" + FromUtf8(part)};
  if (c.replaced_a_file) {
    drives.WriteFile("up/~kelvo-older.tmp", "older");
    ours.kept = u"C:\\up\\~kelvo-older.tmp";
  }
  if (c.newer_replaced_ours) {
    drives.WriteFile("up/newer.tmp", "newer");
    // Read before the rename, since the kept copy's name is built from the newer file's device and
    // file numbers.
    const fs::FileIdentity newer = *drives.fs()->IdentityOf(u"C:\\up\\newer.tmp");
    // The link has to come before the rename below. Replacing a.txt takes that name away from our
    // file, and this second name is what keeps "ours" on disk for the rollback to find.
    drives.fs()->LinkFile(path,
                          u"C:\\up\\" + names::KeptCopyNameOf(newer.device, newer.file, true));
    drives.fs()->RenameReplacing(u"C:\\up\\newer.tmp", path);
  }
  storage::QuotaAccount quota;
  storage::RemoveUploadedFiles(*drives.fs(), std::vector{ours}, quota);
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(drives.Host("up"))) {
    const std::string name = e.path().filename().string();
    // A kept copy's name depends on file identities that change from run to run, so both forms of
    // it are listed under one fixed key.
    const bool kept = names::ParseKeptCopyName(name).has_value() || name == "~kelvo-older.tmp";
    files[kept ? "KEPT" : name] = drives.ReadFile("up/" + name);
  }
  EXPECT_EQ(files, c.want);
}

// The four combinations of the two flags. In the last one "older" must survive under a kept name,
// because the newer upload still holds a.txt.
INSTANTIATE_TEST_SUITE_P(
    Rollbacks, WorkingFileRollbackTest,
    ::testing::Values(
        WorkingCase{.what = "the name held nothing before",
                    .want = {{"~kelvo-0123456789abcdef0123456789abcdef.part", "ours"}}},
        WorkingCase{
            .what = "the name held a file before",
            .replaced_a_file = true,
            .want = {{"a.txt", "older"}, {"~kelvo-0123456789abcdef0123456789abcdef.part", "ours"}}},
        WorkingCase{
            .what = "a newer upload replaced ours",
            .newer_replaced_ours = true,
            .want = {{"a.txt", "newer"}, {"~kelvo-0123456789abcdef0123456789abcdef.part", "ours"}}},
        WorkingCase{.what = "a newer upload replaced ours, which had replaced a file",
                    .replaced_a_file = true,
                    .newer_replaced_ours = true,
                    .want = {{"a.txt", "newer"},
                             {"KEPT", "older"},
                             {"~kelvo-0123456789abcdef0123456789abcdef.part", "ours"}}}),
    testing::CaseName<WorkingCase>);

}  // namespace
}  // namespace kelvo
