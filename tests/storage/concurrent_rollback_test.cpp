// Uploads under one stored name at once, some of which roll back: whatever the order, the
// name ends holding the file it held before them all (when every one failed) or the file of
// one that succeeded, never a failed one's, and no kept copy is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "component/status.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;

constexpr int kRounds = 30;
constexpr size_t kFileSize = 4096;

struct MixCase {
  const char* what;
  int failing;     // uploads that store x.bin and then meet a refused part (so roll back)
  int succeeding;  // uploads that store x.bin alone
  bool quota = false;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.what; }

// One upload's file: kFileSize copies of its own letter.
std::string FileOf(int upload) { return std::string(kFileSize, static_cast<char>('A' + upload)); }

std::int16_t UploadOne(int upload, bool fails, bool quota) {
  std::vector<testing::Part> parts = {FilePart("f", "x.bin", FileOf(upload))};
  if (fails) parts.push_back(FilePart("g", "refused.exe", "x"));
  Page p(Body(parts), testing::kContentType);
  p.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  p.upload->Call(u"FileExtensionList", {Variant(u"bin")});
  if (quota) p.Put(u"UserDiskQuota", Variant::Long(1 << 30));
  return p.Upload();
}

std::vector<std::string> ReservedFiles(const testing::MappedDrives& drive) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(drive.Host("up"))) {
    if (e.path().filename().string().starts_with("~kelvo-")) out.push_back(e.path().filename());
  }
  return out;
}

class ConcurrentRollback : public ::testing::TestWithParam<MixCase> {};

TEST_P(ConcurrentRollback, TheNameHoldsTheOriginalOrASuccessfulUploadsFile) {
  const MixCase& c = GetParam();
  const std::string original(kFileSize, '@');
  for (int round = 0; round < kRounds; ++round) {
    testing::MappedDrives drive;
    drive.WriteFile("up/x.bin", original);
    const int uploads = c.failing + c.succeeding;
    std::vector<std::int16_t> statuses(uploads);
    std::vector<std::thread> threads;
    for (int i = 0; i < uploads; ++i) {
      threads.emplace_back([&, i] { statuses[i] = UploadOne(i, i < c.failing, c.quota); });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> allowed;
    for (int i = 0; i < uploads; ++i) {
      const bool fails = i < c.failing;
      EXPECT_EQ(statuses[i], fails ? component::kExtensionRefused : component::kSuccess)
          << "round " << round << ", upload " << i;
      if (!fails) allowed.insert(FileOf(i));
    }
    if (allowed.empty()) allowed.insert(original);
    const std::string now = drive.ReadFile("up/x.bin");
    EXPECT_TRUE(allowed.contains(now))
        << "round " << round << ": x.bin holds "
        << (now.empty() ? std::string("nothing") : "the file of upload " + now.substr(0, 1));
    EXPECT_EQ(ReservedFiles(drive), std::vector<std::string>{}) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, ConcurrentRollback,
    ::testing::Values(
        MixCase{.what = "sixteen failing", .failing = 16, .succeeding = 0},
        MixCase{.what = "eight succeeding and eight failing", .failing = 8, .succeeding = 8},
        MixCase{
            .what = "eight and eight under a quota", .failing = 8, .succeeding = 8, .quota = true}),
    testing::CaseName<MixCase>);

}  // namespace
}  // namespace kelvo
