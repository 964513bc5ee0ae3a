// The write path as other uploads and the machine see it: a stored name holds an old file or
// a whole new one, never a part or a mix; a rollback takes back only this upload's files and
// puts back what they replaced; uploads under a quota take turns on their directory.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "component/status.h"
#include "platform/automation/failure.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using testing::Body;
using testing::FilePart;
using testing::Page;

constexpr size_t kLarge = size_t{1} << 20;

struct Answer {
  std::int16_t status;
  std::string error;  // the error record's number and description
  bool operator==(std::int16_t want) const { return status == want; }
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.status << " " << a.error; }

Answer UploadInto(const std::string& body, const Text& query = {},
                  const std::function<void(Page&)>& setup = {}) {
  Page p(body, testing::kContentType, query);
  p.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  p.upload->Call(u"FileExtensionList");
  if (setup) setup(p);
  const std::int16_t status = p.Upload();
  return {status, std::to_string(p.Get(u"GetLastErrNum").ToLong()) + " " +
                      ToUtf8(p.Get(u"GetLastErrDescription").ToText())};
}

// True when `data` is one upload's whole file: kLarge copies of one byte.
bool IsOneWholeUpload(const std::string& data) {
  return data.size() == kLarge && data.find_first_not_of(data[0]) == std::string::npos;
}

std::vector<std::string> ReservedFiles(const testing::MappedDrives& drive) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(drive.Host("up"))) {
    if (e.path().filename().string().starts_with("~kelvo-")) out.push_back(e.path().filename());
  }
  return out;
}

TEST(WritePath, ConcurrentUploadsUnderOneNameNeverMixAndAllSucceed) {
  testing::MappedDrives drive;
  drive.WriteFile("up/same.bin", std::string(kLarge, '@'));
  constexpr int kUploads = 16;
  std::vector<Answer> statuses(kUploads);
  std::atomic<int> done{0};
  std::atomic<int> torn_reads{0};
  std::thread reader([&] {
    // Whatever moment it looks, the stored name holds one whole file.
    while (done.load() < kUploads) {
      std::ifstream in(drive.Host("up/same.bin"), std::ios::binary);
      std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (!IsOneWholeUpload(data)) ++torn_reads;
    }
  });
  std::vector<std::thread> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.emplace_back([&, i] {
      statuses[i] = UploadInto(Body({FilePart("f", "same.bin", std::string(kLarge, 'a' + i))}));
      ++done;
    });
  }
  for (auto& t : uploads) t.join();
  reader.join();
  for (int i = 0; i < kUploads; ++i) EXPECT_EQ(statuses[i], component::kSuccess) << i;
  EXPECT_EQ(torn_reads.load(), 0);
  EXPECT_TRUE(IsOneWholeUpload(drive.ReadFile("up/same.bin")));
  EXPECT_EQ(ReservedFiles(drive), std::vector<std::string>{});
}

TEST(WritePath, ARollbackLeavesTheFileAnEarlierUploadStoredUnderTheName) {
  testing::MappedDrives drive;
  ASSERT_EQ(UploadInto(Body({FilePart("f", "photo.png", "first photo")})), component::kSuccess);
  const Answer status =
      UploadInto(Body({FilePart("f", "photo.png", "second photo"), FilePart("g", "evil.exe", "x")}),
                 {}, [](Page& p) { p.upload->Call(u"FileExtensionList", {Variant(u"png")}); });
  EXPECT_EQ(status, component::kExtensionRefused);
  EXPECT_EQ(drive.ReadFile("up/photo.png"), "first photo");
  EXPECT_EQ(ReservedFiles(drive), std::vector<std::string>{});
}

TEST(WritePath, ARollbackPutsBackEveryFileTheUploadReplacedInTurn) {
  testing::MappedDrives drive;
  drive.WriteFile("up/a.txt", "original");
  // The same stored name twice in one upload, then a refused part.
  const Answer status =
      UploadInto(Body({FilePart("f", "x.bin", "one"), FilePart("g", "y.bin", "two"),
                       FilePart("h", "z.exe", "")}),
                 u"ServerName1=a.txt&ServerName2=a.txt", [](Page& p) {
                   p.upload->Call(u"FileExtensionList", {Variant(u"bin"), Variant(u"txt")});
                 });
  EXPECT_EQ(status, component::kExtensionRefused);
  EXPECT_EQ(drive.ReadFile("up/a.txt"), "original");
  EXPECT_EQ(ReservedFiles(drive), std::vector<std::string>{});
}

TEST(WritePath, APartTheQuotaRefusesLeavesTheFileItWouldHaveReplaced) {
  testing::MappedDrives drive;
  drive.WriteFile("up/a.txt", std::string(300, 'o'));
  Page p(Body({FilePart("f", "a.txt", std::string(2000, 'n'))}), testing::kContentType);
  p.Put(u"UpLoadPath", Variant(Text(u"C:\\up")));
  p.upload->Call(u"FileExtensionList");
  p.Put(u"UserDiskQuota", Variant::Long(1000));
  p.Put(u"RemoveUploadedFilesOnError", Variant::Boolean(false));
  EXPECT_EQ(p.Upload(), component::kQuotaExceeded);
  EXPECT_EQ(drive.ReadFile("up/a.txt"), std::string(300, 'o'));
  EXPECT_EQ(p.Get(u"UserDiskSpaceLeft").currency().ToDecimal(), "700");  // the directory's own
}

TEST(WritePath, UploadsUnderAQuotaTakeTurnsAndNeverExceedIt) {
  testing::MappedDrives drive;
  drive.MakeDir("up");
  constexpr int kUploads = 24;
  constexpr std::int32_t kQuota = 5 * kLarge;
  std::vector<std::thread> uploads;
  for (int i = 0; i < kUploads; ++i) {
    uploads.emplace_back([i] {
      UploadInto(
          Body({FilePart("f", "part" + std::to_string(i) + ".bin", std::string(kLarge, 'q'))}), {},
          [](Page& p) { p.Put(u"UserDiskQuota", Variant::Long(kQuota)); });
    });
  }
  for (auto& t : uploads) t.join();
  std::uintmax_t stored = 0;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(drive.Host("up"))) {
    stored += e.file_size();
    ++files;
  }
  EXPECT_LE(stored, static_cast<std::uintmax_t>(kQuota));
  EXPECT_EQ(files, 5);  // the quota holds exactly five; every later upload is refused
}

}  // namespace
}  // namespace kelvo
