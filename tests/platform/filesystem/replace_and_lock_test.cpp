// The operations an upload replaces files with, on the POSIX and the in-memory file systems
// alike: a rename over a stored name, a second name for a file, which file a name stands for,
// and the lock that makes uploads into one directory take turns.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/automation/failure.h"
#include "platform/filesystem/memory_file_system.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

// One file system under test, with a directory C:\up.
struct Subject {
  const char* what;
  std::function<std::shared_ptr<fs::FileSystem>(testing::MappedDrives&)> make;
};

void PrintTo(const Subject& s, std::ostream* os) { *os << s.what; }

// Waits until the thread `tid` of this process (0 until the thread has set it) sleeps in
// the kernel (a lock's wait is such a sleep); false if it does not within ten seconds.
bool SleepsSoon(const std::atomic<pid_t>& tid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
    std::string line;
    std::getline(in, line);
    // "TID (NAME) STATE ...": the state follows the name's closing parenthesis.
    const size_t close = line.rfind(')');
    if (tid != 0 && close != std::string::npos && close + 2 < line.size() &&
        (line[close + 2] == 'S' || line[close + 2] == 'D')) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ReplaceAndLockTest : public ::testing::TestWithParam<Subject> {
 protected:
  void SetUp() override { fs_ = GetParam().make(drives_); }
  void Write(TextView path, const std::string& data) {
    auto f = fs_->OpenForWrite(path);
    f->Write({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    f->Close();
  }
  std::int64_t SizeOf(TextView path) { return fs_->StatFile(path)->size; }
  std::int32_t FailureOf(const std::function<void()>& op) {
    try {
      op();
    } catch (const Failure& f) {
      return f.number();
    }
    return 0;
  }

  testing::MappedDrives drives_;
  std::shared_ptr<fs::FileSystem> fs_;
};

TEST_P(ReplaceAndLockTest, RenameReplacingRenamesOverTheStoredNameKeepingTheFilesIdentity) {
  Write(u"C:\\up\\new.tmp", "new data");
  Write(u"C:\\up\\a.txt", "old");
  const auto identity = fs_->IdentityOf(u"C:\\up\\new.tmp");
  fs_->RenameReplacing(u"C:\\up\\new.tmp", u"C:\\up\\a.txt");
  EXPECT_EQ(SizeOf(u"C:\\up\\a.txt"), 8);
  EXPECT_EQ(fs_->IdentityOf(u"C:\\up\\a.txt"), identity);
  EXPECT_FALSE(fs_->StatFile(u"C:\\up\\new.tmp"));
}

TEST_P(ReplaceAndLockTest, RenameReplacingRefusesADirectoryOrAReadOnlyFileAtTheTarget) {
  Write(u"C:\\up\\new.tmp", "new data");
  Write(u"C:\\up\\ro.txt", "kept");
  fs_->SetAttributes(u"C:\\up\\ro.txt", fs::kReadOnly);
  fs_->MakeDirectory(u"C:\\up\\dir");
  EXPECT_EQ(FailureOf([&] { fs_->RenameReplacing(u"C:\\up\\new.tmp", u"C:\\up\\ro.txt"); }),
            err::kPathFileAccess);
  EXPECT_EQ(FailureOf([&] { fs_->RenameReplacing(u"C:\\up\\new.tmp", u"C:\\up\\dir"); }),
            err::kPathFileAccess);
  EXPECT_EQ(SizeOf(u"C:\\up\\ro.txt"), 4);
  EXPECT_EQ(FailureOf([&] { fs_->RenameReplacing(u"C:\\up\\none.tmp", u"C:\\up\\x.txt"); }),
            err::kFileNotFound);
}

TEST_P(ReplaceAndLockTest, LinkFileGivesOneFileASecondName) {
  Write(u"C:\\up\\a.txt", "shared");
  fs_->LinkFile(u"C:\\up\\a.txt", u"C:\\up\\~kelvo-k.tmp");
  EXPECT_EQ(fs_->IdentityOf(u"C:\\up\\a.txt"), fs_->IdentityOf(u"C:\\up\\~kelvo-k.tmp"));
  fs_->RemoveFile(u"C:\\up\\a.txt");
  EXPECT_EQ(SizeOf(u"C:\\up\\~kelvo-k.tmp"), 6);
  EXPECT_EQ(FailureOf([&] { fs_->LinkFile(u"C:\\up\\a.txt", u"C:\\up\\b.txt"); }),
            err::kFileNotFound);
  Write(u"C:\\up\\b.txt", "b");
  EXPECT_EQ(FailureOf([&] { fs_->LinkFile(u"C:\\up\\b.txt", u"C:\\up\\~kelvo-k.tmp"); }),
            err::kPathFileAccess);
}

TEST_P(ReplaceAndLockTest, IdentityOfTellsFilesApartAndIgnoresDirectories) {
  Write(u"C:\\up\\a.txt", "a");
  Write(u"C:\\up\\b.txt", "b");
  EXPECT_NE(fs_->IdentityOf(u"C:\\up\\a.txt"), fs_->IdentityOf(u"C:\\up\\b.txt"));
  EXPECT_FALSE(fs_->IdentityOf(u"C:\\up\\missing.txt"));
  EXPECT_FALSE(fs_->IdentityOf(u"C:\\up"));
}

TEST_P(ReplaceAndLockTest, ASecondLockOnADirectoryWaitsForTheFirst) {
  auto first = fs_->LockDirectory(u"C:\\up\\");
  std::atomic<pid_t> asking{0};
  std::atomic<bool> second_held{false};
  std::thread other([&] {
    asking = static_cast<pid_t>(syscall(SYS_gettid));
    auto second = fs_->LockDirectory(u"C:\\up");
    second_held = true;
  });
  // Once the other thread asks, it either holds the lock (wrong) or sleeps waiting for it.
  EXPECT_TRUE(SleepsSoon(asking) || second_held);
  EXPECT_FALSE(second_held.load());
  first.reset();
  other.join();
  EXPECT_TRUE(second_held.load());
  EXPECT_EQ(FailureOf([&] { fs_->LockDirectory(u"C:\\none"); }), err::kPathNotFound);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, ReplaceAndLockTest,
    ::testing::Values(Subject{"posix",
                              [](testing::MappedDrives& d) -> std::shared_ptr<fs::FileSystem> {
                                d.MakeDir("up");
                                return d.fs();
                              }},
                      Subject{"memory",
                              [](testing::MappedDrives&) -> std::shared_ptr<fs::FileSystem> {
                                return std::make_shared<fs::MemoryFileSystem>(
                                    std::vector<Text>{u"C:\\up"});
                              }}),
    [](const ::testing::TestParamInfo<Subject>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace kelvo
