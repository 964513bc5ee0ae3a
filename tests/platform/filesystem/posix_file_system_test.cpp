/*
 * Runs the POSIX file system against real host directories that stand in for drives C and D, and
 * checks both its failure numbers and its effects. A table of error cases prepares the host,
 * performs one operation, compares the number raised and then checks that the listed files are
 * unchanged. The fixture tests cover what succeeds: writing, renaming, attributes, listing,
 * searching, enumerating and deleting. Many of them arrange or inspect the host directly through
 * MappedDrives, so that the file system is not checked only against its own answers. Links,
 * read-only files and names outside ASCII recur, as there the host's behavior and the expected one
 * differ.
 */
#include "platform/filesystem/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/automation/failure.h"
#include "support/case_name.h"
#include "support/failure_number.h"
#include "support/mapped_drives.h"

namespace kelvo::fs {
namespace {

using kelvo::testing::PrintTo;

using testing::MappedDrives;
using testing::NumberOf;

// A view and not a copy: the string must outlive the use of the span. Passing a temporary, as in
// Write(Bytes("data")), works because it lives until the end of the whole call expression.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Takes the write bits away on the host itself, so the error cases do not depend on SetAttributes
// working.
void MakeReadOnly(const MappedDrives& d, const std::string& relative) {
  chmod(d.Host(relative).c_str(), 0444);
}

// A file to be read back after the operation: its path below the drive's root, its expected
// contents and the drive, C unless stated.
struct Kept {
  std::string relative;
  std::string data;
  char drive = 'C';
};

// setup arranges the host, op is the single call under test, and number is what it must raise.
// kept is for operations that could do damage before or despite failing.
struct ErrorCase {
  const char* what = "";
  std::function<void(const MappedDrives&)> setup{};
  std::function<void(FileSystem&)> op{};
  std::int32_t number{};
  std::vector<Kept> kept = {};  // files that must stand unchanged afterwards
};

// The table uses four numbers: 53 for a missing file in a directory that exists, 76 for a missing
// directory or an unmapped drive, 75 for access refused or a name already taken, and 52 for a name
// that the host or the code page cannot take.
std::vector<ErrorCase> ErrorCases() {
  auto none = [](const MappedDrives&) {};
  auto up = [](const MappedDrives& d) { d.MakeDir("up"); };
  // The contents go in before the write bits come off; the other way round, an ordinary user could
  // not write the file.
  auto read_only = [](const MappedDrives& d) {
    d.WriteFile("up/ro.txt", "keep me");
    MakeReadOnly(d, "up/ro.txt");
  };
  // Setup and operation must fit together: C:\no is never created, and Q is not a mapped drive.
  // The two cases at the end use 300 letters, more than the 255 bytes that common Linux file
  // systems allow in a name, and U+4E00, which has no byte in the code page.
  return {
      {.what = "deleting a missing file",
       .setup = up,
       .op = [](FileSystem& f) { f.RemoveFile(u"C:\\up\\no.txt"); },
       .number = 53},
      {.what = "deleting in a missing directory",
       .setup = none,
       .op = [](FileSystem& f) { f.RemoveFile(u"C:\\no\\a.txt"); },
       .number = 76},
      {.what = "deleting on an unmapped drive",
       .setup = none,
       .op = [](FileSystem& f) { f.RemoveFile(u"Q:\\a.txt"); },
       .number = 76},
      {.what = "deleting a read-only file",
       .setup = read_only,
       .op = [](FileSystem& f) { f.RemoveFile(u"C:\\up\\ro.txt"); },
       .number = 75,
       .kept = {{"up/ro.txt", "keep me"}}},
      {.what = "deleting a directory as a file",
       .setup = up,
       .op = [](FileSystem& f) { f.RemoveFile(u"C:\\up"); },
       .number = 75},
      {.what = "overwriting a read-only file",
       .setup = read_only,
       .op = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\ro.txt"); },
       .number = 75,
       .kept = {{"up/ro.txt", "keep me"}}},
      {.what = "creating a file where an ordinary file stands: never truncated",
       .setup = [](const MappedDrives& d) { d.WriteFile("up/a.txt", "keep me"); },
       .op = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\a.txt"); },
       .number = 75,
       .kept = {{"up/a.txt", "keep me"}}},
      {.what = "renaming without replacing from a missing file",
       .setup = up,
       .op = [](FileSystem& f) { f.RenameNoReplace(u"C:\\up\\no.txt", u"C:\\up\\b.txt"); },
       .number = 53},
      {.what = "syncing a missing directory",
       .setup = none,
       .op = [](FileSystem& f) { f.SyncDirectory(u"C:\\no\\"); },
       .number = 76},
      {.what = "creating a file where a directory stands",
       .setup = up,
       .op = [](FileSystem& f) { f.OpenForWrite(u"C:\\up"); },
       .number = 75},
      {.what = "creating a file in a missing directory",
       .setup = none,
       .op = [](FileSystem& f) { f.OpenForWrite(u"C:\\no\\a.txt"); },
       .number = 76},
      {.what = "creating a file through a link",
       .setup =
           [](const MappedDrives& d) {
             d.WriteFile("outside.txt", "target", 'D');
             d.MakeDir("up");
             std::filesystem::create_symlink(d.Host("outside.txt", 'D'), d.Host("up/link.txt"));
           },
       .op = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\link.txt"); },
       .number = 75,
       .kept = {{"outside.txt", "target", 'D'}}},
      {.what = "reading through a link",
       .setup =
           [](const MappedDrives& d) {
             // Reading is refused through a link just as writing is, although the target exists
             // and is readable.
             d.WriteFile("outside.txt", "target", 'D');
             d.MakeDir("up");
             std::filesystem::create_symlink(d.Host("outside.txt", 'D'), d.Host("up/link.txt"));
           },
       .op = [](FileSystem& f) { f.OpenForRead(u"C:\\up\\link.txt"); },
       .number = 75,
       .kept = {{"outside.txt", "target", 'D'}}},
      {.what = "reading on an unmapped drive",
       .setup = none,
       .op = [](FileSystem& f) { f.OpenForRead(u"Q:\\a.txt"); },
       .number = 76},
      {.what = "creating a directory that exists",
       .setup = up,
       .op = [](FileSystem& f) { f.MakeDirectory(u"C:\\up"); },
       .number = 75},
      {.what = "creating a directory where a file stands",
       .setup = [](const MappedDrives& d) { d.WriteFile("up", "file"); },
       .op = [](FileSystem& f) { f.MakeDirectory(u"C:\\up\\"); },
       .number = 75},
      {.what = "creating a directory under a missing one",
       .setup = none,
       .op = [](FileSystem& f) { f.MakeDirectory(u"C:\\a\\b"); },
       .number = 76},
      {.what = "creating a directory on an unmapped drive",
       .setup = none,
       .op = [](FileSystem& f) { f.MakeDirectory(u"Q:\\a"); },
       .number = 76},
      {.what = "removing a directory that is not empty",
       .setup = [](const MappedDrives& d) { d.WriteFile("up/a.txt", "a"); },
       .op = [](FileSystem& f) { f.RemoveEmptyDirectory(u"C:\\up"); },
       .number = 75},
      {.what = "removing a read-only directory",
       .setup =
           [](const MappedDrives& d) {
             // On POSIX, removing a directory needs write permission on its parent and not on the
             // directory itself, so the host alone would allow this. The 75 therefore has to come
             // from a check of the directory's own mode.
             d.MakeDir("up");
             chmod(d.Host("up").c_str(), 0555);
           },
       .op = [](FileSystem& f) { f.RemoveEmptyDirectory(u"C:\\up"); },
       .number = 75},
      {.what = "deleting by a pattern that matches nothing",
       .setup = up,
       .op = [](FileSystem& f) { f.DeleteMatching(u"C:\\up\\*.tmp"); },
       .number = 53},
      {.what = "deleting by a pattern that meets a read-only file",
       .setup = read_only,
       .op = [](FileSystem& f) { f.DeleteMatching(u"C:\\up\\*.txt"); },
       .number = 75,
       .kept = {{"up/ro.txt", "keep me"}}},
      {.what = "listing a missing directory",
       .setup = none,
       .op = [](FileSystem& f) { f.ListFiles(u"C:\\no\\"); },
       .number = 76},
      {.what = "a name longer than the host takes",
       .setup = up,
       .op = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\" + Text(300, u'x')); },
       .number = 52},
      {.what = "a name the code page cannot carry",
       .setup = up,
       .op = [](FileSystem& f) { f.OpenForWrite(u"C:\\up\\\u4E00.txt"); },
       .number = 52},
  };
}

class PosixErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Fresh drives for each case, so a mode or link left by one cannot affect another. The kept files
// are read only after the operation, and through the host.
TEST_P(PosixErrorTest, RaisesTheRuntimeNumber) {
  const ErrorCase& c = GetParam();
  MappedDrives drives;
  c.setup(drives);
  EXPECT_EQ(NumberOf([&] { c.op(*drives.fs()); }), c.number) << c.what;
  for (const Kept& k : c.kept) EXPECT_EQ(drives.ReadFile(k.relative, k.drive), k.data) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Operations, PosixErrorTest, ::testing::ValuesIn(ErrorCases()),
                         testing::CaseName<ErrorCase>);

// Google Test builds a new fixture for every test, so each one starts with new drives.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  // Must stay declared before fs_: members are initialized in the order of declaration, and fs_ is
  // bound to an object reached through drives_.
  MappedDrives drives_;
  PosixFileSystem& fs_ = *drives_.fs();
};

TEST_F(PosixFileSystemTest, WritesTheWholeDataInOneFile) {
  drives_.MakeDir("up");
  std::string data(100000, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats; index 37 gives 259,
  // stored as 3. Zero bytes are included, so a write that stopped at one would fall short.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  auto file = fs_.OpenForWrite(u"C:\\up\\a.bin");
  file->Write(Bytes(data));
  file->Close();
  EXPECT_EQ(drives_.ReadFile("up/a.bin"), data);
  // Forward slashes are accepted as separators, and the name that comes back is only the last part
  // of the path.
  auto stat = fs_.StatFile(u"C:/up/a.bin");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->size, 100000);
  EXPECT_EQ(stat->name, u"a.bin");
}

TEST_F(PosixFileSystemTest, AnOpenFileKnowsItsIdentityAndSyncs) {
  drives_.MakeDir("up");
  auto file = fs_.OpenForWrite(u"C:\\up\\a.bin");
  file->Write(Bytes("data"));
  file->Sync();
  // The identity is taken from the open handle, then compared with the one found by path after
  // Close, which shows that both mean the same file.
  const FileIdentity identity = file->Identity();
  file->Close();
  EXPECT_EQ(fs_.IdentityOf(u"C:\\up\\a.bin"), identity);
  fs_.SyncDirectory(u"C:\\up\\");
}

TEST_F(PosixFileSystemTest, LooksUpFilesAndDirectoriesInOneCall) {
  drives_.WriteFile("up/a.txt", "four");
  drives_.MakeDir("up/sub");
  auto file = fs_.LookUp(u"C:\\up\\a.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 4);
  EXPECT_EQ(file->attributes & kDirectory, 0U);
  auto dir = fs_.LookUp(u"C:\\up\\sub");
  ASSERT_TRUE(dir);
  EXPECT_NE(dir->attributes & kDirectory, 0U);
  // A missing file and an unmapped drive both give an empty result here, where RemoveFile would
  // raise 53 or 76.
  EXPECT_FALSE(fs_.LookUp(u"C:\\up\\none.txt"));
  EXPECT_FALSE(fs_.LookUp(u"Q:\\a.txt"));
}

TEST_F(PosixFileSystemTest, RenamesWithoutReplacingAnythingThatStandsAtTheName) {
  drives_.WriteFile("up/new.tmp", "new");
  drives_.WriteFile("up/file.txt", "old");
  drives_.WriteFile("up/ro.txt", "read-only");
  fs_.SetAttributes(u"C:\\up\\ro.txt", kReadOnly);
  drives_.MakeDir("up/dir");
  // The link points to nothing. A check that followed it would find no file and take the name for
  // free, whereas the link itself already occupies it.
  std::filesystem::create_symlink(drives_.Host("nowhere"), drives_.Host("up/link"));
  // A taken name is answered with false and not with a failure. The source has to survive each
  // refusal, since the same new.tmp is tried four times and then renamed for good below; had it
  // gone missing, the call would raise 53.
  for (const char16_t* taken :
       {u"C:\\up\\file.txt", u"C:\\up\\ro.txt", u"C:\\up\\dir", u"C:\\up\\link"}) {
    EXPECT_FALSE(fs_.RenameNoReplace(u"C:\\up\\new.tmp", taken)) << ToUtf8(taken);
  }
  EXPECT_EQ(drives_.ReadFile("up/file.txt"), "old");
  EXPECT_EQ(drives_.ReadFile("up/ro.txt"), "read-only");
  EXPECT_TRUE(fs_.RenameNoReplace(u"C:\\up\\new.tmp", u"C:\\up\\free.txt"));
  EXPECT_EQ(drives_.ReadFile("up/free.txt"), "new");
  EXPECT_FALSE(drives_.Exists("up/new.tmp"));
}

TEST_F(PosixFileSystemTest, ReadOnlyIsTheOwnersWriteBitEvenForAnAdministrator) {
  drives_.WriteFile("up/a.txt", "data");
  fs_.SetAttributes(u"C:\\up\\a.txt", kReadOnly);
  // Looks at the host's mode directly: the attribute is stored as the absence of the owner's write
  // bit.
  EXPECT_EQ(std::filesystem::status(drives_.Host("up/a.txt")).permissions() &
                std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  EXPECT_EQ(fs_.GetAttributes(u"C:\\up\\a.txt"), kReadOnly);
  // POSIX deletes a file by the rights on its directory, and an administrator passes permission
  // checks anyway, so the refusal must come from testing the bit itself.
  EXPECT_EQ(NumberOf([&] { fs_.RemoveFile(u"C:\\up\\a.txt"); }), 75);
  fs_.SetAttributes(u"C:\\up\\a.txt", 0);
  // With no attribute set, the answer is kNormal and not 0, the value that was passed in to clear
  // them.
  EXPECT_EQ(fs_.GetAttributes(u"C:\\up\\a.txt"), kNormal);
  fs_.RemoveFile(u"C:\\up\\a.txt");
  EXPECT_FALSE(drives_.Exists("up/a.txt"));
}

TEST_F(PosixFileSystemTest, HiddenAndSystemLiveInTheExtendedAttribute) {
  drives_.WriteFile("up/h.txt", "h");
  drives_.WriteFile("up/s.txt", "s");
  fs_.SetAttributes(u"C:\\up\\h.txt", kHidden);
  // Three attributes kept in two places: read-only in the file's mode, the other two in the
  // extended attribute. Reading must join them again.
  fs_.SetAttributes(u"C:\\up\\s.txt", kSystem | kHidden | kReadOnly);
  EXPECT_EQ(fs_.GetAttributes(u"C:\\up\\h.txt"), kHidden);
  EXPECT_EQ(fs_.GetAttributes(u"C:\\up\\s.txt"), kSystem | kHidden | kReadOnly);
  // getxattr adds no terminator, so the zeroed buffer is what makes the single byte a proper
  // string for the comparison below.
  char value[8] = {};
  ASSERT_EQ(getxattr(drives_.Host("up/h.txt").c_str(), "user.kelvo.attrib", value, sizeof value),
            1);
  EXPECT_EQ(std::string(value), "h");
  fs_.SetAttributes(u"C:\\up\\h.txt", 0);
  EXPECT_EQ(fs_.GetAttributes(u"C:\\up\\h.txt"), kNormal);
  // Clearing the attributes removes the extended attribute altogether: a negative result means
  // that it is absent, while an empty one would give 0.
  EXPECT_LT(getxattr(drives_.Host("up/h.txt").c_str(), "user.kelvo.attrib", value, sizeof value),
            0);
}

TEST_F(PosixFileSystemTest, ListsTheFilesOfOneDirectoryWithLengthsAndAttributes) {
  drives_.WriteFile("up/a.txt", "12345");
  drives_.WriteFile("up/hidden.txt", "123");
  // Two traps in one: neither sub nor the file inside it may appear in the listing, and its 5000
  // bytes would show up as the link's size if links were followed.
  drives_.WriteFile("up/sub/deep.txt", std::string(5000, 'x'));
  std::filesystem::create_symlink(drives_.Host("up/sub/deep.txt"), drives_.Host("up/link"));
  fs_.SetAttributes(u"C:\\up\\hidden.txt", kHidden);
  auto files = fs_.ListFiles(u"C:\\up\\");
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
  // Asserted because the lines below index three entries: the two files and the link.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, u"a.txt");
  EXPECT_EQ(files[0].size, 5);
  EXPECT_EQ(files[1].name, u"hidden.txt");
  EXPECT_EQ(files[1].size, 3);
  EXPECT_EQ(files[1].attributes, kHidden);
  // A link is an entry of its own: not its target's length, never a directory.
  EXPECT_EQ(files[2].name, u"link");
  EXPECT_EQ(files[2].size, 0);

  // The lengths-only listing has the same files and lengths.
  auto lengths = fs_.ListFileLengths(u"C:\\up");
  std::sort(lengths.begin(), lengths.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(lengths.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lengths[i].name, files[i].name);
    EXPECT_EQ(lengths[i].size, files[i].size);
  }
}

TEST_F(PosixFileSystemTest, FindFirstPassesOverHiddenAndSystemAndDirectoriesUnlessAsked) {
  drives_.WriteFile("up/h.txt", "h");
  drives_.WriteFile("up/s.txt", "s");
  drives_.MakeDir("up/dir.txt");
  fs_.SetAttributes(u"C:\\up\\h.txt", kHidden);
  fs_.SetAttributes(u"C:\\up\\s.txt", kSystem);
  // All three names fit the pattern, yet each is passed over for its own reason: hidden, system,
  // directory.
  EXPECT_FALSE(fs_.FindFirst(u"C:\\up\\*.txt", false));
  // Neither the exact name nor the request for directories brings a hidden file back.
  EXPECT_FALSE(fs_.FindFirst(u"C:\\up\\h.txt", true));
  EXPECT_FALSE(fs_.FindFirst(u"C:\\up\\dir.txt", false));
  auto dir = fs_.FindFirst(u"C:\\up\\*.txt", true);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->name, u"dir.txt");
  EXPECT_TRUE(dir->attributes & kDirectory);
  // Created only now, as an ordinary file would have answered the searches above.
  drives_.WriteFile("up/plain.txt", "p");
  auto plain = fs_.FindFirst(u"C:\\up\\*.txt", false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, u"plain.txt");
  // A missing directory or an unmapped drive counts as no match here, while ListFiles raises 76
  // for a missing directory.
  EXPECT_FALSE(fs_.FindFirst(u"C:\\missing\\*.txt", true));
  EXPECT_FALSE(fs_.FindFirst(u"Q:\\up\\*.txt", true));
}

TEST_F(PosixFileSystemTest, DeleteMatchingTakesOrdinaryFilesOnly) {
  drives_.WriteFile("up/1.tmp", "1");
  drives_.WriteFile("up/2.tmp", "2");
  drives_.WriteFile("up/h.tmp", "h");
  drives_.WriteFile("up/keep.txt", "k");
  drives_.MakeDir("up/d.tmp");
  fs_.SetAttributes(u"C:\\up\\h.tmp", kHidden);
  // Of the names that fit the pattern, the hidden file and the directory are skipped without a
  // failure. Had nothing been deleted at all, as in the error case with no match, 53 would be
  // raised.
  fs_.DeleteMatching(u"C:\\up\\*.tmp");
  EXPECT_FALSE(drives_.Exists("up/1.tmp"));
  EXPECT_FALSE(drives_.Exists("up/2.tmp"));
  EXPECT_TRUE(drives_.Exists("up/h.tmp"));
  EXPECT_TRUE(drives_.Exists("up/keep.txt"));
  EXPECT_TRUE(drives_.Exists("up/d.tmp"));
}

TEST_F(PosixFileSystemTest, EnumeratesWithAttributeBitsAndDoesNotEnterALink) {
  drives_.WriteFile("t/a.txt", "a");
  drives_.MakeDir("t/sub");
  drives_.WriteFile("elsewhere/keep.txt", "k", 'D');
  std::filesystem::create_symlink(drives_.Host("elsewhere", 'D'), drives_.Host("t/link"));
  std::map<Text, std::uint32_t> seen;
  auto e = fs_.Enumerate(u"C:\\t\\*.*");
  while (auto entry = e->Next()) seen[entry->name] = entry->attributes;
  e->Close();
  // at() throws for a name that was not enumerated, so these lines also check that each entry is
  // present.
  EXPECT_TRUE(seen.at(u".") & kDirectory);
  EXPECT_TRUE(seen.at(u"..") & kDirectory);
  EXPECT_TRUE(seen.at(u"sub") & kDirectory);
  EXPECT_FALSE(seen.at(u"a.txt") & kDirectory);
  // The link leads to a directory but must not carry the directory bit, or a caller walking the
  // tree by that bit would go down into D.
  EXPECT_FALSE(seen.at(u"link") & kDirectory);
  // Only some failure is required, so the number is left open.
  EXPECT_NE(NumberOf([&] { fs_.Enumerate(u"C:\\t\\link\\*.*"); }), 0);
}

TEST_F(PosixFileSystemTest, DeletingALinkLeavesItsTarget) {
  drives_.WriteFile("target.txt", "kept", 'D');
  drives_.MakeDir("up");
  std::filesystem::create_symlink(drives_.Host("target.txt", 'D'), drives_.Host("up/link.txt"));
  // The target is made read-only, not the link. If the check looked through the link, the removal
  // would be refused with 75.
  fs_.SetAttributes(u"D:\\target.txt", kReadOnly);
  fs_.RemoveFile(u"C:\\up\\link.txt");
  EXPECT_FALSE(drives_.Exists("up/link.txt"));
  EXPECT_EQ(drives_.ReadFile("target.txt", 'D'), "kept");
}

TEST_F(PosixFileSystemTest, NamesComeBackThroughTheCodePage) {
  // The host name holds the raw bytes E9 and 80, which the code page maps to U+00E9 and U+20AC.
  // StatFile then takes the Unicode name the opposite way and must arrive at the same bytes.
  drives_.WriteFile("up/caf\xE9 \x80.txt", "x");
  auto files = fs_.ListFiles(u"C:\\up");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, u"caf\u00E9 \u20AC.txt");
  EXPECT_TRUE(fs_.StatFile(u"C:\\up\\caf\u00E9 \u20AC.txt"));
}

TEST_F(PosixFileSystemTest, DriveLettersComeFromTheEnvironment) {
  setenv("KELVO_DRIVE_X", drives_.Host("", 'D').c_str(), 1);
  PosixFileSystem from_env(DriveMap::FromEnvironment());
  // The variable is removed before the checks, so it does not leak into other tests, and the
  // mapping already read must go on working without it.
  unsetenv("KELVO_DRIVE_X");
  // A lower-case x finds the drive set by the variable ending in X, so the letter's case does not
  // matter. The check on Y relies on no such variable being set where the test runs.
  EXPECT_TRUE(from_env.DirectoryExists(u"x:\\"));
  EXPECT_FALSE(from_env.DirectoryExists(u"Y:\\"));
}

}  // namespace
}  // namespace kelvo::fs
