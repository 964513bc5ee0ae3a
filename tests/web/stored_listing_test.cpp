// The stored files listed a page at a time: newest first across the upload directory and
// the database, 100 to a page, the page clamped to those there are, and the total told;
// the list of /files answers that page through both adapters' application.
#include "web/stored_listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/database/embedded_database.h"
#include "platform/filesystem/file_system.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "web/application.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

// 250 files on disk, written a minute apart (disk-000 the oldest), and 5 database rows
// stored now, so the rows are the newest of all.
class StoredListingTest : public ::testing::Test {
 protected:
  // Rows go through the same steps as an upload: made pending, given their bytes over a second
  // connection, then finished. Files are written straight into the uploads directory, so the
  // listing has to find them there by itself.
  void SetUp() override {
    data_ = std::make_unique<web::DataDirectory>(drive_.fs(), (drive_.Root() / "var").string());
    // Starting a day back leaves room for the minute steps: disk-249 gets start plus 249 minutes,
    // still almost twenty hours ago, so no file can be newer than a row stored now.
    const auto start = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < kDiskFiles; ++i) {
      const auto path = data_->uploads() / DiskName(i);
      // File i holds i bytes, so size order equals number order and disk-000 is empty. The
      // temporary stream closes at the end of this statement; were it still open, its late write
      // would undo the time set next.
      std::ofstream(path) << std::string(static_cast<size_t>(i), 'x');
      std::filesystem::last_write_time(path, start + std::chrono::minutes(i));
    }
    for (int i = 0; i < kRows; ++i) {
      const std::int64_t id = data_->table().InsertPendingRow();
      database::EmbeddedDatabase db(data_->database_shown());
      db.Execute("UPDATE uploads SET data = ?1 WHERE id = ?2", {database::SqlBytes{"row"}, id});
      // The rows may be stored within the same second, yet the first page expects row-4 down to
      // row-0, so equal times must put the later row first.
      data_->table().Finish(id, true, "file1", "row-" + std::to_string(i) + ".bin");
    }
  }

  // Padding to three digits makes name order equal number order: 7 gives disk-007.txt. A number of
  // four digits would make the unsigned subtraction wrap and the string constructor throw.
  static std::string DiskName(int i) {
    std::string n = std::to_string(i);
    return "disk-" + std::string(3 - n.size(), '0') + n + ".txt";
  }

  // With the rows this makes 255 entries, that is pages of 100, 100 and 55. The literals in the
  // page cases depend on both counts.
  static constexpr int kDiskFiles = 250;
  static constexpr int kRows = 5;
  testing::MappedDrives drive_;
  std::unique_ptr<web::DataDirectory> data_;
};

struct PageCase {
  const char* what = "";
  std::int64_t page = 1;
  std::int64_t want_page = 1;
  std::vector<std::string> want_rows = {};  // the database entries of the page, in order
  std::string want_first_disk = {};
  std::string want_last_disk = {};
  size_t want_disk = 0;
};

// Joining the parameter interface here leaves the base fixture without a parameter, so the plain
// TEST_F cases can share its files and rows.
class StoredListingPages : public StoredListingTest,
                           public ::testing::WithParamInterface<PageCase> {};

TEST_P(StoredListingPages, AreNewestFirstAHundredAtATime) {
  const PageCase& c = GetParam();
  const web::StoredPage page = web::ListStored(*data_, web::ListingOrder{}, c.page);
  EXPECT_EQ(page.page, c.want_page);
  EXPECT_EQ(page.pages, 3);
  EXPECT_EQ(page.total, kDiskFiles + kRows);
  std::vector<std::string> rows;
  for (const auto& r : page.rows) {
    rows.push_back(r.file_name);
  }
  EXPECT_EQ(rows, c.want_rows);
  // This must stop the test on a mismatch, since front() and back() below are undefined on an
  // empty list.
  ASSERT_EQ(page.disk.size(), c.want_disk);
  EXPECT_EQ(page.disk.front().name, c.want_first_disk);
  EXPECT_EQ(page.disk.back().name, c.want_last_disk);
  // The files are a minute apart, so no two times are equal and a strict comparison holds; it also
  // catches disorder between the two ends checked above.
  for (size_t i = 1; i < page.disk.size(); ++i) {
    EXPECT_GT(page.disk[i - 1].mtime_ns, page.disk[i].mtime_ns) << i;
  }
}

// Page 1 takes the 5 rows and 95 files (249 down to 155), page 2 the next hundred (154 down to
// 55), page 3 the remaining 55.
INSTANTIATE_TEST_SUITE_P(
    Pages, StoredListingPages,
    ::testing::Values(PageCase{.what = "the first page opens with the newest rows",
                               .page = 1,
                               .want_rows = {"row-4.bin", "row-3.bin", "row-2.bin", "row-1.bin",
                                             "row-0.bin"},
                               .want_first_disk = "disk-249.txt",
                               .want_last_disk = "disk-155.txt",
                               .want_disk = 95},
                      PageCase{.what = "the second page",
                               .page = 2,
                               .want_page = 2,
                               .want_first_disk = "disk-154.txt",
                               .want_last_disk = "disk-055.txt",
                               .want_disk = 100},
                      PageCase{.what = "the last page holds the rest",
                               .page = 3,
                               .want_page = 3,
                               .want_first_disk = "disk-054.txt",
                               .want_last_disk = "disk-000.txt",
                               .want_disk = 55},
                      PageCase{.what = "a page past the end gives the last",
                               .page = 1000000000,
                               .want_page = 3,
                               .want_first_disk = "disk-054.txt",
                               .want_last_disk = "disk-000.txt",
                               .want_disk = 55}),
    [](const auto& info) {
      // GoogleTest allows no blanks in a case name, so each character that is not a letter or
      // digit becomes an underscore. The cast matters because isalnum is undefined for negative
      // values.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST_F(StoredListingTest, OtherOrdersAreAvailableToThePage) {
  using web::ListingOrder;
  auto by_name = web::ListStored(*data_, {ListingOrder::Key::kName, false}, 1);
  ASSERT_FALSE(by_name.disk.empty());
  EXPECT_EQ(by_name.disk.front().name, "disk-000.txt");
  EXPECT_TRUE(by_name.rows.empty());  // "row-..." sorts after every "disk-..."
  // The last argument sets the page size to 3. The rows hold 3 bytes each, so the files of 249,
  // 248 and 247 bytes come first.
  auto largest = web::ListStored(*data_, {ListingOrder::Key::kSize, true}, 1, 3);
  ASSERT_EQ(largest.disk.size(), 3u);
  EXPECT_EQ(largest.disk[0].name, "disk-249.txt");
  EXPECT_EQ(largest.disk[2].name, "disk-247.txt");
  // Adding 2 before dividing by 3 rounds up: 257 / 3 gives 85 pages for 255 entries.
  EXPECT_EQ(largest.pages, (kDiskFiles + kRows + 2) / 3);
}

TEST_F(StoredListingTest, TheFilesRouteAnswersOnePage) {
  web::WebOptions options;
  options.data_dir = (drive_.Root() / "var").string();
  options.log_name = "listing test";
  web::Application app(options);
  web::WebRequest get;
  get.method = "GET";
  get.path = "/files";
  get.query = "page=2";
  get.accept = "application/json";
  auto answer = nlohmann::json::parse(app.Handle(get).body);
  EXPECT_EQ(answer["page"], 2);
  EXPECT_EQ(answer["pages"], 3);
  EXPECT_EQ(answer["total"], kDiskFiles + kRows);
  ASSERT_EQ(answer["entries"].size(), 100u);
  // The rows fill the first places of page 1, so page 2 must hold files alone, starting at entry
  // 101, which is disk-154.
  for (const auto& e : answer["entries"]) {
    EXPECT_EQ(e["where"], "disk");
  }
  EXPECT_EQ(answer["entries"][0]["name"], "disk-154.txt");

  // The same request without an Accept value is answered as HTML instead of JSON.
  get.accept.clear();
  const std::string html = app.Handle(get).body;
  EXPECT_NE(html.find("Page 2 of 3"), std::string::npos) << html;
  // The links repeat the sort and order in use, so that turning the page keeps them; the
  // ampersands are escaped as HTML attributes require.
  EXPECT_NE(html.find("href=\"/files?sort=time&amp;order=desc&amp;page=1\">Previous page</a>"),
            std::string::npos);
  EXPECT_NE(html.find("href=\"/files?sort=time&amp;order=desc&amp;page=3\">Next page</a>"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvo
