// The upload directory as the server shows and keeps it: an upload's working files (reserved
// names) are neither listed nor served, and the ones a killed server left are swept once old.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "kelvo/stale_sweep.h"
#include "platform/filesystem/file_system.h"
#include "web/data_directory.h"

namespace kelvo {
namespace {

class ReservedFilesTest : public ::testing::Test {
 protected:
  ReservedFilesTest() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("kelvo-reserved-" + std::to_string(rd()));
    data_ = std::make_unique<web::DataDirectory>(fs::DefaultFileSystem(), root_.string());
  }
  ~ReservedFilesTest() override {
    data_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void Write(const std::string& name, const std::string& data) {
    std::ofstream(data_->uploads() / name, std::ios::binary) << data;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(data_->uploads() / name); }

  std::filesystem::path root_;
  std::unique_ptr<web::DataDirectory> data_;
};

TEST_F(ReservedFilesTest, TheListingAndTheDownloadPassWorkingFilesOver) {
  Write("photo.png", "stored");
  Write("~kelvo-0123456789abcdef.tmp", "half a file");
  Write("~KELVO-0123456789abcdef.tmp", "another");
  std::vector<web::DiskFile> listed = data_->ListUploads();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "photo.png");
  EXPECT_NE(data_->OpenUpload("photo.png"), nullptr);
  EXPECT_EQ(data_->OpenUpload("~kelvo-0123456789abcdef.tmp"), nullptr);
  EXPECT_EQ(data_->OpenUpload("~KELVO-0123456789abcdef.tmp"), nullptr);
}

TEST_F(ReservedFilesTest, TheSweepTakesOnlyWorkingFilesOlderThanItsAge) {
  Write("photo.png", "stored");
  Write("~kelvo-a.tmp", "left by a killed upload");
  const std::time_t now = std::time(nullptr);
  EXPECT_EQ(tool::RemoveStaleReservedFiles(data_->file_system(), data_->upload_path(),
                                           std::chrono::seconds(60), now),
            0);
  EXPECT_TRUE(Exists("~kelvo-a.tmp"));
  EXPECT_EQ(tool::RemoveStaleReservedFiles(data_->file_system(), data_->upload_path(),
                                           std::chrono::seconds(60), now + 120),
            1);
  EXPECT_FALSE(Exists("~kelvo-a.tmp"));
  EXPECT_TRUE(Exists("photo.png"));
}

TEST_F(ReservedFilesTest, AReplacedFileKeptJustNowStaysHoweverOldItsData) {
  Write("old.png", "an old file");
  std::filesystem::last_write_time(
      data_->uploads() / "old.png",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  std::filesystem::create_hard_link(data_->uploads() / "old.png",
                                    data_->uploads() / "~kelvo-k.tmp");
  EXPECT_EQ(tool::RemoveStaleReservedFiles(data_->file_system(), data_->upload_path(),
                                           std::chrono::seconds(3600)),
            0);
  EXPECT_TRUE(Exists("~kelvo-k.tmp"));
}

}  // namespace
}  // namespace kelvo
