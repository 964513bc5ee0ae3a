// The host's own SQLite database: every value travels as a bound parameter, so text that
// looks like SQL is stored as it came; statements answer what they changed; a refusal is
// the platform's Failure with the database's own message.
#include "platform/database/embedded_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/failure.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

using database::EmbeddedDatabase;
using database::SqlBytes;
using database::SqlRow;
using database::SqlText;

class EmbeddedDatabaseTest : public ::testing::Test {
 protected:
  std::string Path() const { return (drive_.Root() / "host.db").string(); }
  testing::MappedDrives drive_;
};

TEST_F(EmbeddedDatabaseTest, BindsEveryValueAndReadsItBack) {
  EmbeddedDatabase db(Path());
  db.UseWriteAheadLog();
  db.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
  const std::string hostile = "'); DROP TABLE t; --";
  const std::string bytes("\0\xff\r\n", 4);
  EXPECT_EQ(
      db.Execute("INSERT INTO t (name, data) VALUES (?1, ?2)", {SqlText{hostile}, SqlBytes{bytes}}),
      1);
  const std::int64_t first = db.LastInsertId();
  db.Execute("INSERT INTO t (name, data) VALUES (?1, ?2)", {nullptr, nullptr});

  struct Row {
    std::int64_t id;
    bool name_null;
    std::string name;
    std::string data;
    std::int64_t size;
  };
  std::vector<Row> rows;
  db.Query("SELECT id, name, data FROM t ORDER BY id", {}, [&](const SqlRow& r) {
    rows.push_back({r.Integer(0), r.IsNull(1), r.Bytes(1), r.Bytes(2), r.Size(2)});
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, first);
  EXPECT_EQ(rows[0].name, hostile);
  EXPECT_EQ(rows[0].data, bytes);
  EXPECT_EQ(rows[0].size, 4);
  EXPECT_TRUE(rows[1].name_null);
  EXPECT_EQ(rows[1].data, "");
  EXPECT_EQ(db.Execute("UPDATE t SET name = ?1 WHERE id > ?2", {SqlText{"x"}, std::int64_t{0}}), 2);
  EXPECT_EQ(db.Execute("DELETE FROM t WHERE id = ?1", {std::int64_t{999}}), 0);
}

TEST_F(EmbeddedDatabaseTest, ARefusedStatementRaisesTheDatabasesMessage) {
  EmbeddedDatabase db(Path());
  try {
    db.Execute("SELECT nonsense FROM nowhere");
    FAIL() << "ran";
  } catch (const Failure& f) {
    EXPECT_EQ(f.source(), u"SQLite");
    EXPECT_NE(ToUtf8(f.description()).find("no such table: nowhere"), std::string::npos)
        << ToUtf8(f.description());
  }
}

TEST_F(EmbeddedDatabaseTest, AFileThatCannotBeOpenedRaises) {
  EXPECT_THROW(EmbeddedDatabase((drive_.Root() / "missing" / "x.db").string()), Failure);
}

}  // namespace
}  // namespace kelvo
