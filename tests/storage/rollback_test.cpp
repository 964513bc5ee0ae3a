// RemoveUploadedFiles: the files of a failed upload taken away again.
#include "storage/rollback.h"

#include <gtest/gtest.h>

#include "recording_file_system.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

using testing::MappedDrives;
using testing::RecordingFileSystem;

std::vector<Text> Names(const std::vector<std::string>& names) {
  std::vector<Text> out;
  for (const auto& name : names) out.push_back(FromUtf8(name));
  return out;
}

TEST(RemoveUploadedFiles, TakesNamesLiterallyLastFirst) {
  MappedDrives drives;
  for (const char* name : {"a*.txt", "ab.txt", "a?.txt", "ac.txt"})
    drives.WriteFile(std::string("up/") + name, "x");
  RecordingFileSystem fs(drives.fs());
  storage::QuotaAccount quota;
  storage::RemoveUploadedFiles(fs, u"C:\\up\\", Names({"a*.txt", "a?.txt"}), quota);
  EXPECT_EQ(fs.CallsOf("RemoveFile"),
            (std::vector<std::string>{"C:\\up\\a*.txt", "C:\\up\\a?.txt"}));
  EXPECT_FALSE(drives.Exists("up/a*.txt"));
  EXPECT_FALSE(drives.Exists("up/a?.txt"));
  EXPECT_TRUE(drives.Exists("up/ab.txt"));
  EXPECT_TRUE(drives.Exists("up/ac.txt"));
}

TEST(RemoveUploadedFiles, GoesOnPastAFileThatCannotGo) {
  MappedDrives drives;
  drives.WriteFile("up/ro.txt", "kept");
  drives.WriteFile("up/b.txt", "gone");
  drives.fs()->SetAttributes(u"C:\\up\\ro.txt", fs::kReadOnly);
  storage::QuotaAccount quota;
  quota.PutUserDiskQuota(Currency::FromUnits(1000));
  ASSERT_TRUE(quota.CheckQuotaAtStart(*drives.fs(), u"C:\\up\\"));
  ASSERT_TRUE(quota.ChargeQuota(700));
  storage::RemoveUploadedFiles(*drives.fs(), u"C:\\up\\", Names({"missing.txt", "ro.txt", "b.txt"}),
                               quota);
  EXPECT_EQ(drives.ReadFile("up/ro.txt"), "kept");
  EXPECT_FALSE(drives.Exists("up/b.txt"));
  EXPECT_EQ(quota.space_left(), Currency::FromUnits(992));  // as it stood at the start
}

TEST(RemoveUploadedFiles, BuildsPathsFromTheUploadPathOfTheMoment) {
  MappedDrives drives;
  drives.WriteFile("one/a.txt", "1");
  drives.WriteFile("two/a.txt", "2");
  storage::QuotaAccount quota;
  storage::RemoveUploadedFiles(*drives.fs(), u"C:\\two\\", Names({"a.txt"}), quota);
  EXPECT_TRUE(drives.Exists("one/a.txt"));
  EXPECT_FALSE(drives.Exists("two/a.txt"));
}

}  // namespace
}  // namespace kelvo
