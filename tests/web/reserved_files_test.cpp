// The upload directory as the server shows and keeps it: an upload's working files (reserved
// names) are neither listed nor served, and the ones a killed server left are swept once old.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kelvo/stale_sweep.h"
#include "names/reserved_names.h"
#include "platform/filesystem/file_system.h"
#include "support/case_name.h"
#include "web/data_directory.h"

namespace kelvo {
namespace {

// Runs the listing, the download and the sweep against a real upload directory made for each test.
// Tests write files under plain and reserved names, or rebuild with hard links and renames what a
// killed upload leaves, then sweep and look at what remains. The sweep takes the current time as
// an argument, so files age without waiting, and its log lines are gathered for checking. Kept
// copies are named after the device and inode of the file that replaces them, which ties the
// helpers to real files on one file system.
class ReservedFilesTest : public ::testing::Test {
 protected:
  ReservedFilesTest() {
    std::random_device rd;
    // The random number keeps runs at the same time out of each other's directories. The path must
    // be set before the data directory is built on it.
    root_ = std::filesystem::temp_directory_path() / ("kelvo-reserved-" + std::to_string(rd()));
    data_ = std::make_unique<web::DataDirectory>(fs::DefaultFileSystem(), root_.string());
  }
  ~ReservedFilesTest() override {
    // The data directory lets go of its files before the tree under it is removed.
    data_.reset();
    std::error_code ec;
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the whole test program.
    std::filesystem::remove_all(root_, ec);
  }
  void Write(const std::string& name, const std::string& data) {
    // The temporary stream closes at the end of the statement, so the data is in the file when
    // Write returns. A stream creates no directories, so the upload directory must exist by then.
    std::ofstream(data_->uploads() / name, std::ios::binary) << data;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(data_->uploads() / name); }
  // A missing file reads as empty, so a comparison with non-empty text also proves that the file
  // is there.
  std::string Read(const std::string& name) {
    std::ifstream in(data_->uploads() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The kept copy's name for the file a file of the upload directory replaces.
  std::string KeptName(const std::string& replacer, bool undo) {
    // The replacing file must exist under this name when the call is made. A later rename keeps
    // its device and inode, so the kept name still points to it afterwards.
    struct stat st {};
    EXPECT_EQ(stat((data_->uploads() / replacer).c_str(), &st), 0) << replacer;
    const Text name = names::KeptCopyNameOf(st.st_dev, st.st_ino, undo);
    // Narrows each character to one byte, which holds as long as the name is plain ASCII.
    return {name.begin(), name.end()};
  }
  std::vector<std::string> Reserved() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(data_->uploads())) {
      if (e.path().filename().string().starts_with("~kelvo-")) out.push_back(e.path().filename());
    }
    return out;
  }
  int Sweep(tool::SweepScope scope, int seconds, std::time_t now = std::time(nullptr)) {
    return tool::SweepUploadDirectory(
        data_->file_system(), data_->upload_path(), scope, std::chrono::seconds(seconds),
        [this](const std::string& line) { log_.push_back(line); }, now);
  }

  // Sixteen hex digits and .tmp are a form the sweep takes for its own; "~kelvo-a.tmp" below has
  // the same prefix and ending and must stay.
  static constexpr const char* kWorking = "~kelvo-0123456789abcdef.tmp";
  std::vector<std::string> log_;

  std::filesystem::path root_;
  std::unique_ptr<web::DataDirectory> data_;
};

TEST_F(ReservedFilesTest, TheListingAndTheDownloadPassWorkingFilesOver) {
  Write("photo.png", "stored");
  Write("~kelvo-0123456789abcdef.tmp", "half a file");
  // The reserved prefix counts in capitals too, for the listing as well as for the download.
  Write("~KELVO-0123456789abcdef.tmp", "another");
  std::vector<web::DiskFile> listed = data_->ListUploads();
  // Stops the test here if the count is off, since the next line reads the first element.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "photo.png");
  EXPECT_NE(data_->OpenUpload("photo.png"), nullptr);
  EXPECT_EQ(data_->OpenUpload("~kelvo-0123456789abcdef.tmp"), nullptr);
  EXPECT_EQ(data_->OpenUpload("~KELVO-0123456789abcdef.tmp"), nullptr);
}

TEST_F(ReservedFilesTest, TheSweepTakesOnlyTheWritePathsOwnFilesOlderThanItsAge) {
  Write("photo.png", "stored");
  Write(kWorking, "left by a killed upload");
  Write("~Kelvo-notes.txt", "the operator's");
  Write("~kelvo-backup.tar", "the operator's");
  Write("~kelvo-a.tmp", "no name the write path makes");
  // One fixed time serves both sweeps: at that time the file is younger than the 60 second limit,
  // and 120 seconds later it is past it.
  const std::time_t now = std::time(nullptr);
  EXPECT_EQ(Sweep(tool::SweepScope::kStale, 60, now), 0);
  EXPECT_TRUE(Exists(kWorking));
  EXPECT_EQ(Sweep(tool::SweepScope::kStale, 60, now + 120), 1);
  EXPECT_FALSE(Exists(kWorking));
  for (const char* stays : {"photo.png", "~Kelvo-notes.txt", "~kelvo-backup.tar", "~kelvo-a.tmp"}) {
    EXPECT_TRUE(Exists(stays)) << stays;
  }
  // The log is compared whole over both sweeps, so a line about any file that was left alone would
  // fail here too.
  EXPECT_EQ(log_, (std::vector<std::string>{"removed " + std::string(kWorking) +
                                            " (the working file of an upload that never ended)"}));
}

TEST_F(ReservedFilesTest, AtStartEveryWorkingFileGoesHoweverYoung) {
  Write(kWorking, "left by a killed upload");
  // The limit of 3600 seconds is passed but must not spare a file written a moment ago: at start
  // no upload can still be running that owns it.
  EXPECT_EQ(Sweep(tool::SweepScope::kAtStart, 3600), 1);
  EXPECT_FALSE(Exists(kWorking));
}

// A resumable upload's working file outlives a restart and any age: its upload may go on,
// and only the upload's own expiry removes it.
TEST_F(ReservedFilesTest, AResumableUploadsWorkingFileSurvivesEverySweep) {
  const char* part = "~kelvo-0123456789abcdef0123456789abcdef.part";
  Write(part, "the first half of a resumable upload");
  Write(kWorking, "left by a killed upload");
  EXPECT_EQ(data_->ListUploads().size(), 0u);
  EXPECT_EQ(data_->OpenUpload(part), nullptr);
  const std::time_t now = std::time(nullptr);
  // A year on, the one removal counted is the .tmp file; the sweep at start then finds nothing
  // more to take.
  EXPECT_EQ(Sweep(tool::SweepScope::kStale, 60, now + 365 * 86400), 1);
  EXPECT_EQ(Sweep(tool::SweepScope::kAtStart, 3600), 0);
  EXPECT_FALSE(Exists(kWorking));
  EXPECT_EQ(Read(part), "the first half of a resumable upload");
}

TEST_F(ReservedFilesTest, AReplacedFileKeptJustNowStaysHoweverOldItsData) {
  Write("old.png", "an old file");
  // The hard link shares the file's modification time, thirty days back, while the limit is one
  // hour. A sweep that judged a kept copy by that time would remove it as soon as it was made.
  std::filesystem::last_write_time(
      data_->uploads() / "old.png",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  const std::string kept = KeptName("old.png", true);
  std::filesystem::create_hard_link(data_->uploads() / "old.png", data_->uploads() / kept);
  EXPECT_EQ(Sweep(tool::SweepScope::kStale, 3600), 0);
  EXPECT_TRUE(Exists(kept));
}

// What a killed upload left, and what the name holds after the sweep at start.
struct KilledCase {
  const char* what;
  bool undo;         // the killed upload's rollback setting
  bool renamed;      // it was killed after its rename, not between the link and the rename
  const char* want;  // what same.bin holds afterwards
};

class KilledUploadTest : public ReservedFilesTest,
                         public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledUploadTest, TheStartFinishesWhatItsRollbackWouldHaveDone) {
  const KilledCase& c = GetParam();
  Write("same.bin", "original");
  Write(kWorking, "the killed upload's file");
  // Its replacement as the write path makes it: the old file's kept copy, named after the
  // new file, then (unless killed before) the new file renamed over the name.
  std::filesystem::create_hard_link(data_->uploads() / "same.bin",
                                    data_->uploads() / KeptName(kWorking, c.undo));
  // After the rename the name leads to the new file, whose inode the kept copy's name carries, and
  // that match shows which file it can undo. Without the rename the name still leads to the
  // original, and both the working file and the link are left over.
  if (c.renamed) {
    std::filesystem::rename(data_->uploads() / kWorking, data_->uploads() / "same.bin");
  }
  // At least one, as the leftovers differ: a renamed case leaves just the kept copy, the other the
  // working file as well.
  EXPECT_GE(Sweep(tool::SweepScope::kAtStart, 3600), 1);
  EXPECT_EQ(Read("same.bin"), c.want);
  EXPECT_EQ(Reserved(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledUploadTest,
                         ::testing::Values(KilledCase{.what = "after the rename, rollback on",
                                                      .undo = true,
                                                      .renamed = true,
                                                      .want = "original"},
                                           KilledCase{.what = "after the rename, rollback off",
                                                      .undo = false,
                                                      .renamed = true,
                                                      .want = "the killed upload's file"},
                                           KilledCase{.what = "between the link and the rename",
                                                      .undo = true,
                                                      .renamed = false,
                                                      .want = "original"}),
                         testing::CaseName<KilledCase>);

TEST_F(ReservedFilesTest, TwoKilledUploadsUnderOneNameLeaveTheOriginal) {
  Write("same.bin", "original");
  Write("first.tmp", "the first killed upload's");
  Write("second.tmp", "the second killed upload's");
  for (const char* upload : {"first.tmp", "second.tmp"}) {
    // The kept name is worked out before the rename, while the upload still has its own name.
    // After two rounds the first copy holds the original and the second holds the first upload's
    // file.
    std::filesystem::create_hard_link(data_->uploads() / "same.bin",
                                      data_->uploads() / KeptName(upload, true));
    std::filesystem::rename(data_->uploads() / upload, data_->uploads() / "same.bin");
  }
  // The two copies form a chain: the second upload must be undone to the first, and that one to
  // the original. Stopping after one step would leave the first upload's text.
  EXPECT_EQ(Sweep(tool::SweepScope::kAtStart, 3600), 2);
  EXPECT_EQ(Read("same.bin"), "original");
  EXPECT_EQ(Reserved(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvo
