// The upload directory: made level by level, and measured.
#include "storage/directory.h"

#include <gtest/gtest.h>

#include "component/status.h"
#include "support/case_name.h"
#include "support/injecting_file_system.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using testing::InjectingFileSystem;
using testing::MappedDrives;
using Strings = std::vector<std::string>;

// An empty `result` means that the directory was refused. `created` lists attempts, not successes:
// a MakeDirectory call that fails is recorded too.
struct EnsureCase {
  const char* what = "";
  std::function<void(const MappedDrives&)> setup{};
  Text path{};
  Text result{};
  Strings created{};  // the MakeDirectory calls, in order
  // Called with the operation, the path and a number; it returns the error to inject, or 0 to let
  // the call through. nullptr injects nothing.
  testing::Fault fail = nullptr;
  Strings host_dirs = {};     // host directories that stand afterwards
  Strings host_missing = {};  // host paths that do not
};

std::vector<EnsureCase> EnsureCases() {
  // The test calls `setup` for every case, so cases with nothing to prepare need a callable that
  // does nothing, not an empty std::function.
  auto none = [](const MappedDrives&) {};
  return {
      {.what = "an existing directory is taken as it is",
       .setup = [](const MappedDrives& d) { d.MakeDir("up"); },
       .path = u"C:\\up",
       .result = u"C:\\up\\",
       .created = {}},
      {.what = "every missing level from the outermost, in order",
       .setup = none,
       .path = u"D:\\a\\b\\c\\",
       .result = u"D:\\a\\b\\c\\",
       .created = {"D:\\a\\", "D:\\a\\b\\", "D:\\a\\b\\c\\"},
       .fail = nullptr,
       .host_dirs = {"D/a/b/c"}},
      {.what = "only the missing levels are made",
       .setup = [](const MappedDrives& d) { d.MakeDir("a"); },
       .path = u"C:\\a\\b",
       .result = u"C:\\a\\b\\",
       .created = {"C:\\a\\b\\"}},
      {.what = "a level that is a file refuses; the levels before it stay made",
       .setup = [](const MappedDrives& d) { d.WriteFile("a/file", "x", 'D'); },
       .path = u"D:\\a\\file\\c\\",
       .result = u"",
       .created = {"D:\\a\\file\\", "D:\\a\\file\\c\\"},
       .fail = nullptr,
       .host_dirs = {"D/a"}},
      {.what = "an unmapped drive refuses",
       .setup = none,
       .path = u"Q:\\up\\",
       .result = u"",
       .created = {"Q:\\", "Q:\\up\\"}},
      {.what = "a mapped drive whose directory is missing does not exist: nothing is made",
       .setup = [](const MappedDrives& d) { std::filesystem::remove_all(d.Root('D')); },
       .path = u"D:\\files\\",
       .result = u"",
       .created = {"D:\\", "D:\\files\\"},
       .fail = nullptr,
       .host_dirs = {},
       .host_missing = {"D"}},
      {.what = "a failed test counts as missing: the level is made, the result still empty",
       .setup = none,
       .path = u"D:\\a\\b\\",
       .result = u"",
       .created = {"D:\\a\\", "D:\\a\\b\\"},
       .fail =
           [](std::string_view op, TextView p, std::uint32_t) {
             // Only the existence test of the first level fails. The level is then made as if it
             // were missing, and the host ends up with a/b, but the error still turns the result
             // into the empty text. A caller must not read an empty result as "nothing was
             // created".
             return op == "DirectoryExists" && p == u"D:\\a\\" ? err::kDeviceIo : 0;
           },
       .host_dirs = {"D/a/b"}},
      {.what = "a failed creation is remembered to the end",
       .setup = none,
       .path = u"D:\\a\\b\\",
       .result = u"",
       .created = {"D:\\a\\", "D:\\a\\b\\"},
       .fail =
           [](std::string_view op, TextView p, std::uint32_t) {
             // The first level cannot be made, yet the second is still attempted, as `created`
             // shows. An error does not end the walk; it only fixes the result as empty.
             return op == "MakeDirectory" && p == u"D:\\a\\" ? err::kPathFileAccess : 0;
           }},
      {.what = "the host root", .setup = none, .path = u"\\", .result = u"\\", .created = {}},
      {.what = "only a backslash separates: a slash path is one level",
       .setup = none,
       .path = u"C:/x/y/",
       .result = u"",
       .created = {"C:/x/y/\\"}},
  };
}

class EnsureDirectoryTest : public ::testing::TestWithParam<EnsureCase> {};

// The file system under test is wrapped so that it both records calls and injects errors. Each
// case compares the returned text, the exact sequence of creations and what then stands on the
// host.
TEST_P(EnsureDirectoryTest, MakesEachLevelOrGivesTheEmptyText) {
  const EnsureCase& c = GetParam();
  MappedDrives drives;
  c.setup(drives);
  InjectingFileSystem fs(drives.fs(), c.fail);
  EXPECT_EQ(storage::EnsureDirectory(fs, c.path), c.result) << c.what;
  // The vectors are compared in order, so making an inner level before its parent fails, and so
  // does an extra attempt on a level that already exists.
  EXPECT_EQ(fs.CallsOf("MakeDirectory"), c.created) << c.what;
  for (const auto& dir : c.host_dirs) {
    // Checked with std::filesystem on the host, past the wrapper, so an injected fault cannot
    // distort the answer. A drive is a directory under the root, hence "D/a/b".
    EXPECT_TRUE(std::filesystem::is_directory(drives.root() / dir)) << c.what << ": " << dir;
  }
  for (const auto& path : c.host_missing) {
    EXPECT_FALSE(std::filesystem::exists(drives.root() / path)) << c.what << ": " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EnsureDirectoryTest, ::testing::ValuesIn(EnsureCases()),
                         testing::CaseName<EnsureCase>);

TEST(WithTrailingBackslash, ChangesTheCallersTextToo) {
  // Needs to be a named variable: the function changes the caller's text as well as returning it.
  Text p = u"C:\\up";
  EXPECT_EQ(storage::WithTrailingBackslash(p), u"C:\\up\\");
  EXPECT_EQ(p, u"C:\\up\\");
  // The second call adds nothing, so the function can be applied again to a path that already ends
  // in a backslash.
  EXPECT_EQ(storage::WithTrailingBackslash(p), u"C:\\up\\");
  Text empty;
  // An empty path becomes a single backslash, the host root. This matches what an upload without a
  // path reports in WithoutAPathUsesTheRoot.
  EXPECT_EQ(storage::WithTrailingBackslash(empty), u"\\");
}

class UploadPreparesTheDirectory : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, and each needs the one before it: the
  // recorder wraps the drives' file system, and the page is built on the recorder. Reordering them
  // would use an object that does not exist yet.
  MappedDrives drives_;
  // Shared with the page, so the test can read the recorded calls after the upload has run.
  std::shared_ptr<InjectingFileSystem> recording_ =
      std::make_shared<InjectingFileSystem>(drives_.fs());
  // The body holds one plain field and no file, so these tests show that the directory is prepared
  // even when nothing will be stored in it.
  testing::Page page_{recording_, testing::Body({testing::Field("a", "1")}), testing::kContentType};
};

TEST_F(UploadPreparesTheDirectory, CreatesEveryLevelInOrder) {
  page_.Put(u"UpLoadPath", Variant(Text(u"D:\\a\\b\\c\\")));
  EXPECT_EQ(page_.Upload(), component::kSuccess);
  EXPECT_EQ(recording_->CallsOf("MakeDirectory"),
            (Strings{"D:\\a\\", "D:\\a\\b\\", "D:\\a\\b\\c\\"}));
  EXPECT_EQ(page_.Get(u"UpLoadPath").text(), u"D:\\a\\b\\c\\");
  EXPECT_TRUE(std::filesystem::is_directory(drives_.Host("a/b/c", 'D')));
}

TEST_F(UploadPreparesTheDirectory, RefusesWhenALevelIsAFileAndForgetsThePath) {
  // The second level is a file, so D:\a exists but nothing can be made below D:\a\b.
  drives_.WriteFile("a/b", "a file", 'D');
  page_.Put(u"UpLoadPath", Variant(Text(u"D:\\a\\b\\c")));
  EXPECT_EQ(page_.Upload(), component::kDirectoryUnusable);
  // The path the page had set is lost on refusal: a page that wants to retry must set it again.
  EXPECT_EQ(page_.Get(u"UpLoadPath").text(), u"");
  EXPECT_EQ(drives_.ReadFile("a/b", 'D'), "a file");
}

TEST_F(UploadPreparesTheDirectory, WithoutAPathUsesTheRoot) {
  EXPECT_EQ(page_.Upload(), component::kSuccess);
  EXPECT_EQ(page_.Get(u"UpLoadPath").text(), u"\\");
  // The root is taken as existing, so no creation is attempted.
  EXPECT_TRUE(recording_->CallsOf("MakeDirectory").empty());
}

TEST_F(UploadPreparesTheDirectory, BlobOnlyLeavesThePathAlone) {
  page_.Put(u"UpLoadPath", Variant(Text(u"D:\\never")));
  page_.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  EXPECT_EQ(page_.Upload(), component::kSuccess);
  // The path is kept but reads back with a backslash added, so even here a page does not get
  // exactly the text it put.
  EXPECT_EQ(page_.Get(u"UpLoadPath").text(), u"D:\\never\\");
  // This checks calls of every kind, not just MakeDirectory, so even a test whether the directory
  // exists would fail it.
  EXPECT_TRUE(recording_->calls().empty());
}

// A size of -1 means that the directory could not be measured: missing, unmapped, a file, or a
// listing that failed. An empty directory must give Currency() instead, so the two can be told
// apart.
struct SizeCase {
  const char* what = "";
  std::function<void(const MappedDrives&)> setup{};
  Text path{};
  Currency size{};
  bool list_fails = false;
};

std::vector<SizeCase> SizeCases() {
  auto four_hundred = [](const MappedDrives& d) {
    d.WriteFile("up/a", std::string(100, 'a'));
    d.WriteFile("up/b", std::string(300, 'b'));
    // Far larger than the files beside it. The expected sum is 100 + 300 = 400; counting the
    // subdirectory would give 5400.
    d.WriteFile("up/sub/big", std::string(5000, 'x'));
  };
  return {
      {.what = "files directly inside, subdirectories not counted",
       .setup = four_hundred,
       .path = u"C:\\up",
       .size = Currency::FromUnits(400)},
      {.what = "hidden, system and read-only files count",
       .setup =
           [](const MappedDrives& d) {
             // The lengths differ so that a file left out shows in the sum: all three give 60, but
             // 50 without the hidden one, 40 without the system one and 30 without the read-only
             // one.
             d.WriteFile("up/h", std::string(10, 'h'));
             d.WriteFile("up/s", std::string(20, 's'));
             d.WriteFile("up/r", std::string(30, 'r'));
             d.fs()->SetAttributes(u"C:\\up\\h", fs::kHidden);
             d.fs()->SetAttributes(u"C:\\up\\s", fs::kSystem | fs::kHidden);
             // Set after the file is written, since a read-only file could refuse the data.
             d.fs()->SetAttributes(u"C:\\up\\r", fs::kReadOnly);
           },
       .path = u"C:\\up\\",
       .size = Currency::FromUnits(60)},
      {.what = "an empty directory",
       .setup = [](const MappedDrives& d) { d.MakeDir("up"); },
       .path = u"C:\\up",
       .size = Currency()},
      {.what = "a missing directory",
       .setup = [](const MappedDrives&) {},
       .path = u"C:\\up",
       .size = Currency::FromUnits(-1)},
      {.what = "an unmapped drive",
       .setup = [](const MappedDrives&) {},
       .path = u"Q:\\",
       .size = Currency::FromUnits(-1)},
      {.what = "a file, not a directory",
       .setup = [](const MappedDrives& d) { d.WriteFile("up", "x"); },
       .path = u"C:\\up",
       .size = Currency::FromUnits(-1)},
      {.what = "a listing that fails",
       .setup = four_hundred,
       .path = u"C:\\up",
       .size = Currency::FromUnits(-1),
       .list_fails = true},
  };
}

class DirectorySizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DirectorySizeTest, SumsTheFilesDirectlyInside) {
  const SizeCase& c = GetParam();
  MappedDrives drives;
  c.setup(drives);
  // Only the listing call is made to fail, on a directory that would otherwise measure 400, so the
  // expected -1 can come only from the injected error and not from the setup.
  InjectingFileSystem fs(
      drives.fs(), c.list_fails ? testing::FailEvery("ListFileLengths", err::kDeviceIo) : nullptr);
  EXPECT_EQ(storage::DirectorySize(fs, c.path), c.size) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Directories, DirectorySizeTest, ::testing::ValuesIn(SizeCases()),
                         testing::CaseName<SizeCase>);

}  // namespace
}  // namespace kelvo
