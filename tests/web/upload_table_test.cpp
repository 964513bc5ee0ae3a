// The server's own upload table: a row made before the upload, its names recorded when it
// received a file and it is kept, taken back otherwise; names from the request stored as
// they came; a database that cannot be used raises the platform's Failure.
#include "web/upload_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/automation/failure.h"
#include "platform/database/embedded_database.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

class UploadTableTest : public ::testing::Test {
 protected:
  std::string Path() const { return (drive_.Root() / "kelvo.db").string(); }
  // What the component's BLOB store does to the row: writes the file's bytes.
  void Store(std::int64_t id, const std::string& bytes) {
    database::EmbeddedDatabase db(Path());
    db.Execute("UPDATE uploads SET data = ?1 WHERE id = ?2", {database::SqlBytes{bytes}, id});
  }

  testing::MappedDrives drive_;
};

TEST_F(UploadTableTest, KeepsARowThatReceivedAFileWithItsNames) {
  web::UploadTable table(Path());
  const std::int64_t id = table.InsertEmptyRow();
  EXPECT_EQ(table.SelectRowSql(id),
            "SELECT id, data FROM uploads WHERE id = " + std::to_string(id));
  const std::string hostile = "x'); DROP TABLE uploads; --\xe9";
  Store(id, std::string("a\0b", 3));
  EXPECT_TRUE(table.Finish(id, true, "file1", hostile));

  auto rows = table.List();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].form_name, "file1");
  EXPECT_EQ(rows[0].file_name, hostile);
  EXPECT_EQ(rows[0].size, 3);
  EXPECT_EQ(rows[0].created.size(), 19u);
  web::UploadRow row;
  EXPECT_EQ(table.Data(id, &row), std::string("a\0b", 3));
  EXPECT_EQ(row.file_name, hostile);
}

TEST_F(UploadTableTest, TakesBackARowThatReceivedNothingOrIsNotKept) {
  web::UploadTable table(Path());
  const std::int64_t empty = table.InsertEmptyRow();
  EXPECT_FALSE(table.Finish(empty, true, "file1", "a.txt"));
  const std::int64_t refused = table.InsertEmptyRow();
  Store(refused, "bytes");
  EXPECT_FALSE(table.Finish(refused, false, "file1", "a.txt"));

  EXPECT_TRUE(table.List().empty());
  EXPECT_EQ(table.Data(empty), std::nullopt);
  EXPECT_EQ(table.Data(refused), std::nullopt);
  EXPECT_EQ(table.Data(12345), std::nullopt);
}

TEST_F(UploadTableTest, NamesItsFileInTheConnectionString) {
  EXPECT_EQ(web::UploadTable(Path()).ConnectionString(), "Provider=SQLite;Data Source=" + Path());
  std::filesystem::create_directories(drive_.Root() / "a;b");
  const std::string odd = (drive_.Root() / "a;b" / "k.db").string();
  EXPECT_EQ(web::UploadTable(odd).ConnectionString(),
            "Provider=SQLite;Data Source=\"" + odd + "\"");
}

TEST_F(UploadTableTest, ADatabaseThatCannotBeOpenedRaisesFailure) {
  try {
    web::UploadTable table((drive_.Root() / "no" / "such" / "dir" / "k.db").string());
    FAIL() << "opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.source(), u"SQLite");
    EXPECT_NE(ToUtf8(f.description()).find("unable to open"), std::string::npos)
        << ToUtf8(f.description());
  }
}

}  // namespace
}  // namespace kelvo
