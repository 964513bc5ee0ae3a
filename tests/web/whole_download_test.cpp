// A download is one whole file: while another client replaces the stored file again and
// again with versions of other lengths, every download (whole, or a byte range) answers the
// length, the range and the bytes of one version, never the length of one and the bytes of
// another, never a body cut short.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/mapped_drives.h"
#include "web/exchange.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

constexpr int kVersions = 40;
constexpr int kDownloads = 300;  // at least; the downloads go on until the replacer is done
constexpr int kReplacements = 80;

// Version k: its own length, every byte its own letter, so a body tells which version it
// came from and whether it is whole.
std::string Version(int k) {
  return std::string(static_cast<size_t>(20000 + 7919 * k), static_cast<char>('A' + k % 26));
}

std::string Body(const std::string& data) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"same.bin\"\r\n\r\n" +
         data + "\r\n--XyZ--\r\n";
}

// True when `body` is bytes [first, first + body.size()) of one version whose length is
// `total`.
bool IsOneVersion(const std::string& body, size_t first, size_t total) {
  for (int k = 0; k < kVersions; ++k) {
    const std::string v = Version(k);
    if (v.size() == total) {
      return first + body.size() == total && body.find_first_not_of(v[0]) == std::string::npos;
    }
  }
  return false;
}

TEST(WholeDownload, EachBodyIsOneWholeVersionWhileTheFileIsReplaced) {
  testing::MappedDrives drive;
  web::WebOptions options;
  options.data_dir = (drive.Root() / "var").string();
  web::Application app(options);
  auto upload = [&app](int k) {
    return testing::OverCgi(app, {.method = "POST",
                                  .target = "/upload",
                                  .headers = {{"Content-Type", "multipart/form-data; boundary=XyZ"},
                                              {"Accept", "application/json"}},
                                  .body = Body(Version(k))});
  };
  ASSERT_EQ(upload(0).status, 200);

  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    for (int round = 1; round <= kReplacements; ++round) {
      upload(round % kVersions);
    }
    replaced = true;
  });
  std::vector<std::string> wrong;
  int downloads = 0;
  for (int i = 0; (i < kDownloads || !replaced) && i < 100 * kDownloads; ++i, ++downloads) {
    // Every other download asks for a range that starts inside every version.
    const bool ranged = i % 2 == 1;
    const size_t first = ranged ? 1000 + static_cast<size_t>(i) : 0;
    Exchange e{.target = "/files/disk/same.bin"};
    if (ranged) e.headers.emplace_back("Range", "bytes=" + std::to_string(first) + "-");
    const Answer a = testing::OverCgi(app, e);
    size_t total = a.body.size();
    if (ranged) {
      // "bytes FIRST-LAST/TOTAL"
      const std::string range = a.Header("content-range");
      const size_t slash = range.find('/');
      total = slash == std::string::npos ? 0 : std::stoul(range.substr(slash + 1));
    }
    if (a.status != (ranged ? 206 : 200) || !IsOneVersion(a.body, first, total) ||
        a.Header("last-modified").empty()) {
      wrong.push_back("download " + std::to_string(i) + ": " + std::to_string(a.status) + ", " +
                      std::to_string(a.body.size()) + " bytes of " + std::to_string(total));
    }
  }
  replacer.join();
  EXPECT_GE(downloads, kDownloads);
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvo
