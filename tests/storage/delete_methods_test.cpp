// DeleteFile and DeleteDir, called by member name as a page calls them: the status, the
// error record afterwards, and what is left on disk.
#include "storage/delete_methods.h"

#include <gtest/gtest.h>

#include <optional>

#include "component/upload.h"
#include "platform/filesystem/file_system.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using testing::MappedDrives;

// The three parts of the error record as a page reads them back. The same type serves for the
// seeded record and for the expected one.
struct Record {
  std::int32_t number;
  Text source;
  Text description;
};

constexpr std::int32_t kDirectoryError = -2147220504;
// Placed in the record before each table case. Its values match none of the expected errors, so a
// call that wrongly clears or rewrites the record shows up even when the deletion itself went
// right.
const Record kSeed{4242, u"earlier", u"an earlier failure"};

Record DirectoryNotRemoved(const Text& path) {
  return {kDirectoryError, u"Calling RemoveDirectory API",
          u"Not able to delete the directory " + path};
}

// One call and everything expected of it. `setup` must be filled in for each case, since the test
// calls it unconditionally and an empty std::function throws.
struct DeleteCase {
  const char* what = "";
  const char16_t* method{};
  std::function<void(const MappedDrives&)> setup{};
  Text path{};
  std::int16_t want_status{};
  std::optional<Record> record{};  // nullopt: the record is left as it was
  // Names in both lists are relative to the root of C: unless they carry the "D:" prefix.
  std::vector<std::string> gone = {};
  std::vector<std::string> kept = {};  // "D:name" for drive D
};

// Despite its name this sets whichever bits it is given; hidden is only the default, and the cases
// also use it for system and read-only files. The file must exist before the call, so it follows
// the WriteFile.
void Hide(const MappedDrives& d, const std::string& relative, std::uint32_t bits = fs::kHidden) {
  d.fs()->SetAttributes(FromUtf8("C:\\" + relative), bits);
}

// A tree of files, hidden and system files and nested directories.
void Tree(const MappedDrives& d) {
  // The tree mixes plain files, a hidden file at the top, a hidden and system file two levels
  // down, an empty directory and a hidden subdirectory. DeleteDir is expected to remove all of it,
  // although a hidden directory named directly as the argument counts as missing.
  d.WriteFile("t/a.txt", "a");
  d.WriteFile("t/h.txt", "h");
  d.WriteFile("t/sub/b.txt", "b");
  d.WriteFile("t/sub/deeper/s.sys", "s");
  d.MakeDir("t/sub/empty");
  Hide(d, "t/h.txt");
  Hide(d, "t/sub/deeper/s.sys", fs::kSystem | fs::kHidden);
  Hide(d, "t/sub", fs::kHidden);
}

// A directory elsewhere, on D:, that no deletion on C: may reach.
void Elsewhere(const MappedDrives& d) {
  // These serve as link targets. A deletion that followed a link instead of removing the entry
  // would destroy them, which the "D:" names in `kept` detect.
  d.WriteFile("elsewhere/keep.txt", "keep", 'D');
  d.WriteFile("file.txt", "keep", 'D');
}

std::vector<DeleteCase> Cases() {
  // Expected when a file is found but cannot be deleted, as in the read-only cases. Files that are
  // merely not found leave the seeded record in place instead.
  const Record access{75, u"Kelvo", u"Path/File access error"};
  // Expected by both methods for a name that cannot be converted to the code page. This is a
  // failure with a record, not the "nothing to delete" of a missing file.
  const Record bad_name{52, u"Kelvo", u"Bad file name or number"};
  // A single ordinary file, enough for cases that aim at something else and must leave it
  // standing.
  auto up = [](const MappedDrives& d) { d.WriteFile("up/keep.txt", "k"); };
  return {
      {.what = "DeleteFile of a missing file",
       .method = u"DeleteFile",
       .setup = up,
       .path = u"C:\\up\\no.txt",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt,
       .gone = {},
       .kept = {"up/keep.txt"}},
      {.what = "DeleteFile of an existing file",
       .method = u"DeleteFile",
       .setup = up,
       .path = u"C:\\up\\keep.txt",
       .want_status = storage::kDeleted,
       .record = std::nullopt,
       .gone = {"up/keep.txt"}},
      {.what = "DeleteFile of a pattern deletes every match",
       .method = u"DeleteFile",
       .setup =
           [](const MappedDrives& d) {
             // The first three names match "*.tmp" and the last does not, so the case shows both
             // that the pattern takes every match and that it stops there.
             for (const char* n : {"up/1.tmp", "up/2.tmp", "up/3.tmp", "up/keep.txt"})
               d.WriteFile(n, n);
           },
       .path = u"C:\\up\\*.tmp",
       .want_status = storage::kDeleted,
       .record = std::nullopt,
       .gone = {"up/1.tmp", "up/2.tmp", "up/3.tmp"},
       .kept = {"up/keep.txt"}},
      {.what = "DeleteFile of a hidden file",
       .method = u"DeleteFile",
       .setup =
           [](const MappedDrives& d) {
             d.WriteFile("up/h.txt", "h");
             // A hidden file is treated as not there, even when named exactly: the status is that
             // of a missing file and the record stays as seeded. A read-only file, by contrast, is
             // a failure.
             Hide(d, "up/h.txt");
           },
       .path = u"C:\\up\\h.txt",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt,
       .gone = {},
       .kept = {"up/h.txt"}},
      {.what = "DeleteFile of a system file",
       .method = u"DeleteFile",
       .setup =
           [](const MappedDrives& d) {
             d.WriteFile("up/s.txt", "s");
             // The system bit is set without the hidden bit, so this case shows that it is enough
             // on its own to keep a file from being found.
             Hide(d, "up/s.txt", fs::kSystem);
           },
       .path = u"C:\\up\\s.txt",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt,
       .gone = {},
       .kept = {"up/s.txt"}},
      {.what = "DeleteFile of a directory",
       .method = u"DeleteFile",
       .setup = up,
       .path = u"C:\\up",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt,
       .gone = {},
       .kept = {"up/keep.txt"}},
      {.what = "DeleteFile of a read-only file",
       .method = u"DeleteFile",
       .setup =
           [](const MappedDrives& d) {
             d.WriteFile("up/ro.txt", "r");
             // Read-only does not hide a file from the search. It is found, the deletion fails,
             // and both the status and the record say so.
             Hide(d, "up/ro.txt", fs::kReadOnly);
           },
       .path = u"C:\\up\\ro.txt",
       .want_status = storage::kDeleteFailed,
       .record = access,
       .gone = {},
       .kept = {"up/ro.txt"}},
      {.what = "DeleteFile of a pattern that meets a read-only file",
       .method = u"DeleteFile",
       .setup =
           [](const MappedDrives& d) {
             // This file appears in neither `gone` nor `kept`. Whether it is deleted before the
             // read-only file stops the call depends on the order of the listing, which the case
             // leaves open.
             d.WriteFile("up/a.tmp", "a");
             d.WriteFile("up/ro.tmp", "r");
             Hide(d, "up/ro.tmp", fs::kReadOnly);
           },
       .path = u"C:\\up\\*.tmp",
       .want_status = storage::kDeleteFailed,
       .record = access,
       .gone = {},
       .kept = {"up/ro.tmp"}},
      {.what = "DeleteFile of a name the code page cannot carry",
       .method = u"DeleteFile",
       .setup = up,
       .path = u"C:\\up\\\u4E00.txt",
       .want_status = storage::kDeleteFailed,
       .record = bad_name,
       .gone = {},
       .kept = {"up/keep.txt"}},
      {.what = "DeleteFile on an unmapped drive",
       .method = u"DeleteFile",
       .setup = up,
       .path = u"Q:\\up\\keep.txt",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt},
      {.what = "DeleteFile of a link removes the link only",
       .method = u"DeleteFile",
       .setup =
           [](const MappedDrives& d) {
             Elsewhere(d);
             // The directory has to be made first, since create_symlink does not create missing
             // parents.
             d.MakeDir("up");
             // The link sits on C: and points at a file on D:. The link must go while "D:file.txt"
             // stays.
             std::filesystem::create_symlink(d.Host("file.txt", 'D'), d.Host("up/link.txt"));
           },
       .path = u"C:\\up\\link.txt",
       .want_status = storage::kDeleted,
       .record = std::nullopt,
       .gone = {"up/link.txt"},
       .kept = {"D:file.txt"}},

      {.what = "DeleteDir of a tree with hidden files and nested directories",
       .method = u"DeleteDir",
       .setup = Tree,
       .path = u"C:\\t",
       .want_status = storage::kDeleted,
       .record = std::nullopt,
       .gone = {"t"}},
      {.what = "DeleteDir with a trailing backslash alike",
       .method = u"DeleteDir",
       .setup = Tree,
       .path = u"C:\\t\\",
       .want_status = storage::kDeleted,
       .record = std::nullopt,
       .gone = {"t"}},
      {.what = "DeleteDir of a missing directory",
       .method = u"DeleteDir",
       .setup = up,
       .path = u"C:\\t",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt},
      {.what = "DeleteDir of a hidden directory",
       .method = u"DeleteDir",
       .setup =
           [](const MappedDrives& d) {
             d.WriteFile("t/a.txt", "a");
             // The argument itself is hidden, so DeleteDir reports nothing to delete and does not
             // touch the file inside. In the tree above, the hidden directory lies below the
             // argument and is removed with the rest.
             Hide(d, "t");
           },
       .path = u"C:\\t",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt,
       .gone = {},
       .kept = {"t/a.txt"}},
      {.what = "DeleteDir of an empty directory",
       .method = u"DeleteDir",
       .setup = [](const MappedDrives& d) { d.MakeDir("t"); },
       .path = u"C:\\t",
       .want_status = storage::kDeleted,
       .record = std::nullopt,
       .gone = {"t"}},
      {.what = "DeleteDir of a tree with a read-only file below",
       .method = u"DeleteDir",
       .setup =
           [](const MappedDrives& d) {
             d.WriteFile("t/a/b/ro.txt", "r");
             // The obstacle lies three levels down, yet the expected record names only the
             // directory passed in, "C:\t", not the file or level that stopped the deletion.
             Hide(d, "t/a/b/ro.txt", fs::kReadOnly);
           },
       .path = u"C:\\t",
       .want_status = storage::kDeleteFailed,
       .record = DirectoryNotRemoved(u"C:\\t"),
       .gone = {},
       .kept = {"t/a/b/ro.txt"}},
      {.what = "DeleteDir of a directory holding .config",
       .method = u"DeleteDir",
       .setup =
           [](const MappedDrives& d) {
             // A failed DeleteDir is not undone: a.txt is expected to be gone while .config
             // remains, so a caller cannot take the failure status to mean that the directory is
             // unchanged.
             d.WriteFile("t/.config", "c");
             d.WriteFile("t/a.txt", "a");
           },
       .path = u"C:\\t\\",
       .want_status = storage::kDeleteFailed,
       .record = DirectoryNotRemoved(u"C:\\t"),
       .gone = {"t/a.txt"},
       .kept = {"t/.config"}},
      {.what = "DeleteDir of a path that names a file",
       .method = u"DeleteDir",
       .setup = [](const MappedDrives& d) { d.WriteFile("t/file.txt", "f"); },
       .path = u"C:\\t\\file.txt",
       .want_status = storage::kDeleteFailed,
       .record = DirectoryNotRemoved(u"C:\\t\\file.txt"),
       .gone = {},
       .kept = {"t/file.txt"}},
      {.what = "DeleteDir removes links inside as entries, never their targets",
       .method = u"DeleteDir",
       .setup =
           [](const MappedDrives& d) {
             Elsewhere(d);
             d.WriteFile("t/a.txt", "a");
             d.MakeDir("t/sub");
             // The three links differ in kind: one to a directory, one to a file from inside a
             // subdirectory, and one to nothing. Each must be removed as an entry for "t" itself
             // to disappear.
             std::filesystem::create_directory_symlink(d.Host("elsewhere", 'D'),
                                                       d.Host("t/dirlink"));
             std::filesystem::create_symlink(d.Host("file.txt", 'D'), d.Host("t/sub/filelink"));
             // The target does not exist, so code that asks about the target rather than the link
             // would take this entry for missing, leave it, and then fail to remove the directory.
             std::filesystem::create_symlink(d.Host("nowhere", 'D'), d.Host("t/dangling"));
           },
       .path = u"C:\\t",
       .want_status = storage::kDeleted,
       .record = std::nullopt,
       .gone = {"t"},
       .kept = {"D:elsewhere/keep.txt", "D:file.txt"}},
      {.what = "DeleteDir of a link to a directory leaves both",
       .method = u"DeleteDir",
       .setup =
           [](const MappedDrives& d) {
             Elsewhere(d);
             // Here the link is the argument, not an entry inside the tree. The call is expected
             // to fail with the directory record and leave both the link and its target, whereas
             // links met inside a tree are removed.
             std::filesystem::create_directory_symlink(d.Host("elsewhere", 'D'), d.Host("link"));
           },
       .path = u"C:\\link",
       .want_status = storage::kDeleteFailed,
       .record = DirectoryNotRemoved(u"C:\\link"),
       .gone = {},
       .kept = {"link", "D:elsewhere/keep.txt"}},
      {.what = "DeleteDir of a drive's root",
       .method = u"DeleteDir",
       .setup = up,
       .path = u"C:\\",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt,
       .gone = {},
       .kept = {"up/keep.txt"}},
      {.what = "DeleteDir cannot climb above a drive's root",
       .method = u"DeleteDir",
       .setup = up,
       .path = u"C:\\up\\..\\..",
       .want_status = storage::kNothingToDelete,
       .record = std::nullopt,
       .gone = {},
       .kept = {"up/keep.txt"}},
      {.what = "DeleteDir of a name the code page cannot carry",
       .method = u"DeleteDir",
       .setup = up,
       .path = u"C:\\\u4E00",
       .want_status = storage::kDeleteFailed,
       .record = bad_name,
       .gone = {},
       .kept = {"up/keep.txt"}},
  };
}

class DeleteMethodsTest : public ::testing::TestWithParam<DeleteCase> {};

// Each case seeds the disk and the error record, makes one call by name, then compares the status,
// the record and the files. The checks are EXPECTs, so one wrong part does not hide the others.
TEST_P(DeleteMethodsTest, GiveTheStatusTheRecordAndTheDisk) {
  const DeleteCase& c = GetParam();
  // Declared before the upload and so destroyed after it; the mapped directories stand for as long
  // as the upload can use them.
  MappedDrives drives;
  c.setup(drives);
  component::Upload upload(fs::DefaultFileSystem());
  // Written straight into the state before the call. Seeded afterwards, it would cover up whatever
  // the call had recorded.
  upload.state().error = {kSeed.number, kSeed.source, kSeed.description};

  EXPECT_EQ(upload.Call(c.method, {Variant(c.path)}).ToInteger(), c.want_status) << c.what;

  // Cases with nullopt expect the seed back, so for them the number must still read 4242 after the
  // call.
  const Record want = c.record.value_or(kSeed);
  EXPECT_EQ(upload.Get(u"GetLastErrNum").ToLong(), want.number) << c.what;
  EXPECT_EQ(upload.Get(u"GetLastErrSource").text(), want.source) << c.what;
  EXPECT_EQ(upload.Get(u"GetLastErrDescription").text(), want.description) << c.what;
  auto exists = [&](const std::string& name) {
    // Searching backwards from position 0 makes rfind a plain prefix test. "D:file.txt" loses two
    // characters and is looked up as "file.txt" on D:; other names go to the default drive
    // unchanged.
    return name.rfind("D:", 0) == 0 ? drives.Exists(name.substr(2), 'D') : drives.Exists(name);
  };
  for (const auto& name : c.gone) EXPECT_FALSE(exists(name)) << c.what << ": " << name;
  for (const auto& name : c.kept) EXPECT_TRUE(exists(name)) << c.what << ": " << name;
}

// ValuesIn copies the cases, so the vector returned by Cases() need not outlive this line.
INSTANTIATE_TEST_SUITE_P(Paths, DeleteMethodsTest, ::testing::ValuesIn(Cases()),
                         testing::CaseName<DeleteCase>);

TEST(DeleteDir, ClearsALargeDirectoryWhileReadingIt) {
  // Deleting entries while the same directory is being read must not skip any of them.
  MappedDrives drives;
  for (int i = 0; i < 3000; ++i) drives.WriteFile("t/f" + std::to_string(i), "x");
  // Each of the 50 subdirectories holds a file, so the deletion has to descend and come back in
  // the middle of reading a parent with 3050 entries.
  for (int i = 0; i < 50; ++i) drives.WriteFile("t/d" + std::to_string(i) + "/g", "y");
  component::Upload upload(fs::DefaultFileSystem());
  EXPECT_EQ(upload.Call(u"DeleteDir", {Variant(Text(u"C:\\t"))}).ToInteger(), 1);
  EXPECT_FALSE(drives.Exists("t"));
  // This upload was not seeded, so 0 is the untouched value: a clean run must not leave an error
  // behind.
  EXPECT_EQ(upload.Get(u"GetLastErrNum").ToLong(), 0);
}

TEST(DeleteDir, AHostNameWithABackslashCannotLeadOutOfTheTree) {
  // A host file system allows "\\" inside a name; such a name must not become a path.
  MappedDrives drives;
  drives.WriteFile("victim.txt", "precious");
  drives.WriteFile("victim/inside.txt", "precious");
  // On the host this is one file inside "t" whose name contains backslashes. Joined to the
  // directory and read as a path, C:\t\x\..\..\victim.txt steps out of x and then out of t, and
  // ends at C:\victim.txt.
  drives.WriteFile("t/x\\..\\..\\victim.txt", "bait");
  // The same trick aimed at a directory: the name would resolve to C:\victim, whose contents a
  // recursive deletion would then remove.
  drives.WriteFile("t/y\\..\\..\\victim", "bait");
  component::Upload upload(fs::DefaultFileSystem());
  // The call must report failure instead of success. The victims are checked next because the
  // status alone would not show whether they had been touched.
  EXPECT_EQ(upload.Call(u"DeleteDir", {Variant(Text(u"C:\\t"))}).ToInteger(), -1);
  EXPECT_EQ(drives.ReadFile("victim.txt"), "precious");
  EXPECT_EQ(drives.ReadFile("victim/inside.txt"), "precious");
  EXPECT_EQ(upload.Get(u"GetLastErrDescription").text(), u"Not able to delete the directory C:\\t");
}

}  // namespace
}  // namespace kelvo
