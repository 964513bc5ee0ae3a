// The upload directory: made level by level, and measured.
#include "storage/directory.h"

#include <gtest/gtest.h>

#include "component/status.h"
#include "recording_file_system.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::MappedDrives;
using testing::RecordingFileSystem;
using Strings = std::vector<std::string>;

struct EnsureCase {
  const char* what;
  std::function<void(const MappedDrives&)> setup;
  Text path;
  Text result;
  Strings created;  // the MakeDirectory calls, in order
  std::function<std::int32_t(const std::string&, TextView)> fail = nullptr;
  Strings host_dirs = {};  // host directories that stand afterwards
};

std::vector<EnsureCase> EnsureCases() {
  auto none = [](const MappedDrives&) {};
  return {
      {"an existing directory is taken as it is",
       [](const MappedDrives& d) { d.MakeDir("up"); },
       u"C:\\up",
       u"C:\\up\\",
       {}},
      {"every missing level from the outermost, in order",
       none,
       u"D:\\a\\b\\c\\",
       u"D:\\a\\b\\c\\",
       {"D:\\a\\", "D:\\a\\b\\", "D:\\a\\b\\c\\"},
       nullptr,
       {"D/a/b/c"}},
      {"only the missing levels are made",
       [](const MappedDrives& d) { d.MakeDir("a"); },
       u"C:\\a\\b",
       u"C:\\a\\b\\",
       {"C:\\a\\b\\"}},
      {"a level that is a file refuses; the levels before it stay made",
       [](const MappedDrives& d) { d.WriteFile("a/file", "x", 'D'); },
       u"D:\\a\\file\\c\\",
       u"",
       {"D:\\a\\file\\", "D:\\a\\file\\c\\"},
       nullptr,
       {"D/a"}},
      {"an unmapped drive refuses", none, u"Q:\\up\\", u"", {"Q:\\", "Q:\\up\\"}},
      {"a failed test counts as missing: the level is made, the result still empty",
       none,
       u"D:\\a\\b\\",
       u"",
       {"D:\\a\\", "D:\\a\\b\\"},
       [](const std::string& op, TextView p) {
         return op == "DirectoryExists" && p == u"D:\\a\\" ? err::kDeviceIo : 0;
       },
       {"D/a/b"}},
      {"a failed creation is remembered to the end",
       none,
       u"D:\\a\\b\\",
       u"",
       {"D:\\a\\", "D:\\a\\b\\"},
       [](const std::string& op, TextView p) {
         return op == "MakeDirectory" && p == u"D:\\a\\" ? err::kPathFileAccess : 0;
       }},
      {"the host root", none, u"\\", u"\\", {}},
      {"only a backslash separates: a slash path is one level",
       none,
       u"C:/x/y/",
       u"",
       {"C:/x/y/\\"}},
  };
}

class EnsureDirectoryTest : public ::testing::TestWithParam<EnsureCase> {};

TEST_P(EnsureDirectoryTest, MakesEachLevelOrGivesTheEmptyText) {
  const EnsureCase& c = GetParam();
  MappedDrives drives;
  c.setup(drives);
  RecordingFileSystem fs(drives.fs());
  fs.fail = c.fail;
  EXPECT_EQ(storage::EnsureDirectory(fs, c.path), c.result) << c.what;
  EXPECT_EQ(fs.CallsOf("MakeDirectory"), c.created) << c.what;
  for (const auto& dir : c.host_dirs) {
    EXPECT_TRUE(std::filesystem::is_directory(drives.root() / dir)) << c.what << ": " << dir;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EnsureDirectoryTest, ::testing::ValuesIn(EnsureCases()),
                         [](const ::testing::TestParamInfo<EnsureCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(WithTrailingBackslash, ChangesTheCallersTextToo) {
  Text p = u"C:\\up";
  EXPECT_EQ(storage::WithTrailingBackslash(p), u"C:\\up\\");
  EXPECT_EQ(p, u"C:\\up\\");
  EXPECT_EQ(storage::WithTrailingBackslash(p), u"C:\\up\\");
  Text empty;
  EXPECT_EQ(storage::WithTrailingBackslash(empty), u"\\");
}

class UploadPreparesTheDirectory : public ::testing::Test {
 protected:
  static std::shared_ptr<RecordingFileSystem> Current(std::shared_ptr<RecordingFileSystem> fs) {
    fs::SetCurrentFileSystem(fs);
    return fs;
  }
  MappedDrives drives_;
  // Made current before the page's Upload object takes the current file system.
  std::shared_ptr<RecordingFileSystem> recording_ =
      Current(std::make_shared<RecordingFileSystem>(drives_.fs()));
  testing::Page page_{testing::Body({testing::Field("a", "1")}), testing::kContentType};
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
  drives_.WriteFile("a/b", "a file", 'D');
  page_.Put(u"UpLoadPath", Variant(Text(u"D:\\a\\b\\c")));
  EXPECT_EQ(page_.Upload(), component::kDirectoryUnusable);
  EXPECT_EQ(page_.Get(u"UpLoadPath").text(), u"");
  EXPECT_EQ(drives_.ReadFile("a/b", 'D'), "a file");
}

TEST_F(UploadPreparesTheDirectory, WithoutAPathUsesTheRoot) {
  EXPECT_EQ(page_.Upload(), component::kSuccess);
  EXPECT_EQ(page_.Get(u"UpLoadPath").text(), u"\\");
  EXPECT_TRUE(recording_->CallsOf("MakeDirectory").empty());
}

TEST_F(UploadPreparesTheDirectory, BlobOnlyLeavesThePathAlone) {
  page_.Put(u"UpLoadPath", Variant(Text(u"D:\\never")));
  page_.Put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  EXPECT_EQ(page_.Upload(), component::kSuccess);
  EXPECT_EQ(page_.Get(u"UpLoadPath").text(), u"D:\\never\\");
  EXPECT_TRUE(recording_->calls.empty());
}

struct SizeCase {
  const char* what;
  std::function<void(const MappedDrives&)> setup;
  Text path;
  Currency size;
  bool list_fails = false;
};

std::vector<SizeCase> SizeCases() {
  auto four_hundred = [](const MappedDrives& d) {
    d.WriteFile("up/a", std::string(100, 'a'));
    d.WriteFile("up/b", std::string(300, 'b'));
    d.WriteFile("up/sub/big", std::string(5000, 'x'));
  };
  return {
      {"files directly inside, subdirectories not counted", four_hundred, u"C:\\up",
       Currency::FromUnits(400)},
      {"hidden, system and read-only files count",
       [](const MappedDrives& d) {
         d.WriteFile("up/h", std::string(10, 'h'));
         d.WriteFile("up/s", std::string(20, 's'));
         d.WriteFile("up/r", std::string(30, 'r'));
         d.fs()->SetAttributes(u"C:\\up\\h", fs::kHidden);
         d.fs()->SetAttributes(u"C:\\up\\s", fs::kSystem | fs::kHidden);
         d.fs()->SetAttributes(u"C:\\up\\r", fs::kReadOnly);
       },
       u"C:\\up\\", Currency::FromUnits(60)},
      {"an empty directory", [](const MappedDrives& d) { d.MakeDir("up"); }, u"C:\\up", Currency()},
      {"a missing directory", [](const MappedDrives&) {}, u"C:\\up", Currency::FromUnits(-1)},
      {"an unmapped drive", [](const MappedDrives&) {}, u"Q:\\", Currency::FromUnits(-1)},
      {"a file, not a directory", [](const MappedDrives& d) { d.WriteFile("up", "x"); }, u"C:\\up",
       Currency::FromUnits(-1)},
      {"a listing that fails", four_hundred, u"C:\\up", Currency::FromUnits(-1), true},
  };
}

class DirectorySizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DirectorySizeTest, SumsTheFilesDirectlyInside) {
  const SizeCase& c = GetParam();
  MappedDrives drives;
  c.setup(drives);
  RecordingFileSystem fs(drives.fs());
  if (c.list_fails) {
    fs.fail = [](const std::string& op, TextView) { return op == "ListFiles" ? 57 : 0; };
  }
  EXPECT_EQ(storage::DirectorySize(fs, c.path), c.size) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Directories, DirectorySizeTest, ::testing::ValuesIn(SizeCases()),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace kelvo
