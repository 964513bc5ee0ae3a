// The server's own upload table, on SQLite and on PostgreSQL: a row made pending before the
// upload, its names recorded when it received a file and it is kept, taken back otherwise;
// names from the request stored as they came; pending rows swept by age only; the table or
// the database file made again when it has gone; a database that cannot be used answers a
// plain message while the log gets the statement and the database's words, never a password.
#include "web/upload_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/database/host_database.h"
#include "support/mapped_drives.h"
#include "support/postgres_given.h"
#include "web/sign_in_waits.h"

namespace kelvo {
namespace {

using database::SqlBytes;

// Each test runs once per database; where the two differ in SQL or behaviour, the test asks
// GetParam().
enum class Kind { kSQLite, kPostgreSQL };

void PrintTo(Kind k, std::ostream* os) { *os << (k == Kind::kSQLite ? "SQLite" : "PostgreSQL"); }

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::kSQLite ? "SQLite" : "PostgreSQL";
}

class UploadTableTest : public ::testing::TestWithParam<Kind> {
 protected:
  // For SQLite the connection is a bare path in the test's own drive. For PostgreSQL it is a whole
  // connection string whose search_path leads to a schema made here, so the unqualified table name
  // uploads lands in it.
  void SetUp() override {
    if (GetParam() == Kind::kSQLite) {
      connection_ = (drive_.Root() / "kelvo.db").string();
      return;
    }
    // GTEST_SKIP returns from SetUp at once, leaving schema_ empty, and TearDown takes that as
    // nothing to clean up.
    if (auto why = testing::PostgreSQLSkipReason()) GTEST_SKIP() << *why;
    const char* pg = std::getenv("KELVO_PG");
    ASSERT_TRUE(pg && *pg) << "KELVO_PG is not set: start a server with `eval \"$(bash "
                              "scripts/services.d/postgres.sh start)\"`";
    // The process number keeps test processes apart and the counter keeps the tests of one process
    // apart: process 4711 uses t_4711_0, then t_4711_1.
    static std::atomic<int> counter{0};
    schema_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    base_ = pg;
    // Process numbers come round again, so a schema left by an interrupted run could bear this
    // name; without the drop, CREATE SCHEMA would fail on it.
    Admin().Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Admin().Execute("CREATE SCHEMA " + schema_);
    // Every test has a schema of its own, so that tests may run side by side.
    connection_ = "Provider=PostgreSQL;" + base_ + " options='-c search_path=" + schema_ +
                  "' application_name=" + schema_;
  }
  // GoogleTest calls this even when SetUp skipped or failed. Dropping with CASCADE takes the
  // tables in the schema along.
  void TearDown() override {
    if (!schema_.empty()) {
      Admin().Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }
  }

  // Opened at first use, so the SQLite runs need no PostgreSQL server. It has neither the schema's
  // search_path nor its application_name, so a test that ends the sessions of that name does not
  // end this one.
  database::HostDatabase& Admin() {
    if (!admin_) {
      admin_ = database::OpenHostDatabase(
          database::ParseConnectionString(FromUtf8("Provider=PostgreSQL;" + base_)));
    }
    return *admin_;
  }
  // A connection of the test's own to the table's database.
  std::unique_ptr<database::HostDatabase> Raw() const {
    // The SQLite connection is a bare path, which the connection string parser needs as a provider
    // and a data source; the PostgreSQL one is whole already.
    std::string s = connection_;
    if (GetParam() == Kind::kSQLite) {
      s = "Provider=SQLite;Data Source=" + s;
    }
    return database::OpenHostDatabase(database::ParseConnectionString(FromUtf8(s)));
  }
  // Made at first use and then shared, so that a test can prepare the database before the server
  // opens it. Its log lines are gathered in log_ under the lock that Log() takes as well.
  web::ServerDatabase& Db() {
    if (!db_) {
      db_ = std::make_unique<web::ServerDatabase>(connection_, [this](const std::string& line) {
        std::lock_guard lock(log_mutex_);
        log_ += line + "\n";
      });
    }
    return *db_;
  }
  // What the component's BLOB store does to the row: writes the file's bytes.
  void Store(std::int64_t id, const std::string& bytes) {
    // A new connection is used for this one statement, so the bytes reach the row from outside the
    // server's own connection, as they do from the component.
    Raw()->Execute("UPDATE uploads SET data = $1 WHERE id = $2", {SqlBytes{bytes}, id});
  }
  // Makes row `id` as old as `seconds`.
  void Age(std::int64_t id, std::int64_t seconds) {
    // SQLite builds a modifier such as "-7200 seconds" from the number, PostgreSQL an interval.
    // Both count back from the database's own clock, not from the test's.
    Raw()->Execute(GetParam() == Kind::kSQLite
                       ? "UPDATE uploads SET created = datetime('now', '-' || $1 || ' seconds') "
                         "WHERE id = $2"
                       : "UPDATE uploads SET created = now() - make_interval(secs => $1) "
                         "WHERE id = $2",
                   {seconds, id});
  }
  std::int64_t Rows() {
    // Counts pending rows too, which List() leaves out, so a test can tell a removed row from a
    // hidden one.
    std::int64_t n = 0;
    Raw()->Query("SELECT count(*) FROM uploads", {},
                 [&](const database::SqlRow& r) { n = r.Integer(0); });
    return n;
  }
  std::string Log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  testing::MappedDrives drive_;
  std::string connection_;
  std::string base_;
  std::string schema_;
  std::unique_ptr<database::HostDatabase> admin_;
  std::unique_ptr<web::ServerDatabase> db_;
  std::mutex log_mutex_;
  std::string log_;
};

TEST_P(UploadTableTest, KeepsARowThatReceivedAFileWithItsNames) {
  web::UploadTable table(Db());
  const std::int64_t id = table.InsertPendingRow();
  // The component is given this text to find its row, so it must select the data column and name
  // exactly one id.
  EXPECT_EQ(table.SelectRowSql(id),
            "SELECT id, data FROM uploads WHERE id = " + std::to_string(id));
  // The name carries a quote that would end an SQL literal and the byte E9, which is not valid
  // UTF-8 by itself. It comes back unchanged if names are bound as bytes and not pasted into the
  // statement or converted.
  const std::string hostile = "x'); DROP TABLE uploads; --\xe9";
  // The explicit length keeps the NUL and the b after it; a plain literal would end at the NUL and
  // store one byte.
  Store(id, std::string("a\0b", 3));
  // The row already has its data here, so it is the pending mark and not a missing file that hides
  // it until Finish.
  EXPECT_TRUE(table.List().empty()) << "a pending row is not listed";
  EXPECT_EQ(table.Data(id), std::nullopt) << "nor served";
  EXPECT_TRUE(table.Finish(id, true, "file1", hostile));

  auto rows = table.List();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].form_name, "file1");
  EXPECT_EQ(rows[0].file_name, hostile);
  EXPECT_EQ(rows[0].size, 3);
  // Both databases must give the time in one form of 19 characters, the length of "2024-01-31
  // 12:00:00", without fractions or a zone.
  EXPECT_EQ(rows[0].created.size(), 19u) << rows[0].created;
  web::UploadRow row;
  EXPECT_EQ(table.Data(id, &row), std::string("a\0b", 3));
  EXPECT_EQ(row.file_name, hostile);
  EXPECT_EQ(row.created, rows[0].created);
}

// A search by name finds a part of the name in any letter case, with the pattern's own
// characters and bytes past ASCII matching themselves.
TEST_P(UploadTableTest, SearchesByName) {
  web::UploadTable table(Db());
  // The names hold the characters with a meaning in LIKE patterns: percent, underscore and
  // backslash. The blank after \xe9 also matters to the compiler: a "b" directly behind it would
  // be read as part of the hexadecimal escape.
  for (const char* name : {"Alpha.txt", "beta_1.txt", "100%.txt", "caf\xe9 back\\slash.txt"}) {
    const std::int64_t id = table.InsertPendingRow();
    Store(id, "x");
    ASSERT_TRUE(table.Finish(id, true, "file1", name));
  }
  auto found = [&](const std::string& part) {
    web::ListingOrder order{
        .key = web::ListingOrder::Key::kName, .descending = false, .name_contains = part};
    const web::RowListing rows = table.List(order, 10);
    std::vector<std::string> names;
    for (const auto& r : rows.rows) {
      names.push_back(r.file_name);
    }
    // The total must count the matches and not the whole table. The limit of 10 is above the four
    // rows, so here it equals the number of names returned.
    EXPECT_EQ(rows.total, static_cast<std::int64_t>(names.size())) << part;
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(found("ALP"), (Names{"Alpha.txt"}));
  // Taken as a wildcard, the underscore would let "a_" match "Alpha.txt" as well, by the a before
  // the dot... and a bare percent sign would match every name.
  EXPECT_EQ(found("a_"), (Names{"beta_1.txt"}));
  EXPECT_EQ(found("%"), (Names{"100%.txt"}));
  EXPECT_EQ(found("\xe9 b"), (Names{"caf\xe9 back\\slash.txt"}));
  EXPECT_EQ(found("k\\s"), (Names{"caf\xe9 back\\slash.txt"}));
  EXPECT_EQ(found("zzz"), (Names{}));
  EXPECT_EQ(found("").size(), 4u);
}

TEST_P(UploadTableTest, TakesBackARowThatReceivedNothingOrIsNotKept) {
  web::UploadTable table(Db());
  // This row gets no data, so Finish must turn it down although it is told to keep it. The next
  // one has data but is not to be kept; either reason is enough.
  const std::int64_t empty = table.InsertPendingRow();
  EXPECT_FALSE(table.Finish(empty, true, "file1", "a.txt"));
  const std::int64_t refused = table.InsertPendingRow();
  Store(refused, "bytes");
  EXPECT_FALSE(table.Finish(refused, false, "file1", "a.txt"));

  EXPECT_TRUE(table.List().empty());
  // The count comes straight from the table, so both rows are deleted and not just left out of the
  // list.
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(table.Data(empty), std::nullopt);
  EXPECT_EQ(table.Data(refused), std::nullopt);
  EXPECT_EQ(table.Data(12345), std::nullopt);
}

struct PieceCase {
  const char* what = "";
  std::uint64_t offset = 0;
  size_t length = 0;
};

TEST_P(UploadTableTest, ReadsARowsDataInPiecesThatMakeUpTheStoredBytes) {
  web::UploadTable table(Db());
  const std::int64_t id = table.InsertPendingRow();
  // The 17 bytes beyond 3 MiB make the last piece a short one: twelve pieces of 256 KiB, then 17
  // bytes.
  std::string stored(size_t{3} * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < stored.size(); ++i) {
    // Dividing by 7 shifts the pattern as it goes on, so that a piece read from the wrong offset
    // is unlikely to look right.
    stored[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  }
  Store(id, stored);
  EXPECT_EQ(table.Find(id), std::nullopt) << "a pending row is not served";
  ASSERT_TRUE(table.Finish(id, true, "file1", "big.bin"));
  const std::optional<web::UploadRow> row = table.Find(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->size, static_cast<std::int64_t>(stored.size()));
  EXPECT_EQ(row->file_name, "big.bin");

  std::string whole;
  std::string piece(256 * 1024, '\0');
  // The offset moves by what was received, not by what was asked for, and a result of 0 is the
  // sign of the end; the short last piece needs no special case.
  for (std::uint64_t at = 0;;) {
    const size_t got = table.ReadPiece(id, at, piece);
    if (got == 0) {
      break;
    }
    whole.append(piece, 0, got);
    at += got;
  }
  // Compared inside EXPECT_TRUE, so a failure does not print megabytes of bytes.
  EXPECT_TRUE(whole == stored) << "the pieces together are the stored bytes";

  // Five bytes before the end, a request for 100 gives 5. The offset 2^40 would become 0 if cut to
  // 32 bits and wrongly return the first bytes.
  const PieceCase cases[] = {
      {.what = "the first byte", .offset = 0, .length = 1},
      {.what = "a piece in the middle", .offset = 1'000'003, .length = 70'000},
      {.what = "a piece that runs past the end", .offset = stored.size() - 5, .length = 100},
      {.what = "past the end", .offset = stored.size(), .length = 100},
      {.what = "far past the end", .offset = 1ULL << 40, .length = 100},
  };
  for (const auto& c : cases) {
    std::string out(c.length, '\0');
    const size_t got = table.ReadPiece(id, c.offset, out);
    // substr throws when the offset lies beyond the end, so that case is settled first; it
    // shortens a length that runs over by itself.
    const std::string want =
        c.offset >= stored.size() ? std::string() : stored.substr(c.offset, c.length);
    EXPECT_EQ(out.substr(0, got), want) << c.what;
  }
  EXPECT_EQ(table.Find(12345), std::nullopt) << "no such row";
}

struct SweepCase {
  const char* what = "";
  bool pending = true;
  std::int64_t age_seconds = 0;
  bool want_kept = true;
};

TEST_P(UploadTableTest, SweepsPendingRowsByAgeOnly) {
  // The sweep below uses an age of one hour, 3600 seconds: 3000 stays under it, 7200 is past it,
  // and the finished row of thirty days shows that age alone does not remove a row.
  const SweepCase cases[] = {
      {.what = "a live upload's young row", .pending = true, .age_seconds = 0, .want_kept = true},
      {.what = "a pending row just under the age",
       .pending = true,
       .age_seconds = 3000,
       .want_kept = true},
      {.what = "a pending row past the age (its server was killed)",
       .pending = true,
       .age_seconds = 7200,
       .want_kept = false},
      {.what = "a finished row however old",
       .pending = false,
       .age_seconds = 86400 * 30,
       .want_kept = true},
  };
  web::UploadTable table(Db());
  std::vector<std::int64_t> ids;
  for (const auto& c : cases) {
    const std::int64_t id = table.InsertPendingRow();
    // The description serves as the data, since Finish would take back a row without any.
    Store(id, c.what);
    if (!c.pending) {
      ASSERT_TRUE(table.Finish(id, true, "f", "done.txt"));
    }
    Age(id, c.age_seconds);
    ids.push_back(id);
  }
  // The result is the number of rows removed, here the one pending for 7200 seconds.
  EXPECT_EQ(table.RemoveStale(std::chrono::hours(1)), 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    bool present = false;
    Raw()->Query("SELECT count(*) FROM uploads WHERE id = $1", {ids[i]},
                 [&](const database::SqlRow& r) { present = r.Integer(0) == 1; });
    EXPECT_EQ(present, cases[i].want_kept) << cases[i].what;
  }
  EXPECT_EQ(table.RemoveStale(std::chrono::hours(1)), 0) << "a second sweep finds nothing";
}

TEST_P(UploadTableTest, MakesTheTableAgainWhenItHasGone) {
  web::UploadTable table(Db());
  const std::int64_t first = table.InsertPendingRow();
  Store(first, "one");
  ASSERT_TRUE(table.Finish(first, true, "f", "one.txt"));
  // The table goes over another connection, so the server has no sign of it until its next
  // statement fails.
  Raw()->Execute("DROP TABLE uploads");

  // The caller notices nothing: the table is made again and the insert gives its id without an
  // exception.
  const std::int64_t id = table.InsertPendingRow();
  Store(id, "two");
  EXPECT_TRUE(table.Finish(id, true, "f", "two.txt"));
  auto rows = table.List();
  // The first row went with the old table; making the table again restores the place for rows, not
  // their contents.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_name, "two.txt");
  EXPECT_NE(Log().find("the table uploads has gone from the database"), std::string::npos) << Log();
}

TEST_P(UploadTableTest, GivesAnOlderTableItsPendingColumn) {
  // This table has every column but pending, so a row stored in it says nothing about being
  // finished.
  Raw()->Execute(GetParam() == Kind::kSQLite
                     ? "CREATE TABLE uploads (id INTEGER PRIMARY KEY AUTOINCREMENT, created TEXT "
                       "NOT NULL DEFAULT (datetime('now')), form_name TEXT, file_name TEXT, data "
                       "BLOB)"
                     : "CREATE TABLE uploads (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY "
                       "KEY, created timestamptz NOT NULL DEFAULT now(), form_name bytea, "
                       "file_name bytea, data bytea)");
  Raw()->Execute("INSERT INTO uploads (form_name, file_name, data) VALUES ($1, $1, $1)",
                 {SqlBytes{"old"}});
  web::UploadTable table(Db());
  // MakeTables has to add the missing column to the table that is there and keep its rows. They
  // must come out as finished, or they would vanish from the list and fall to the sweep by age.
  Db().MakeTables();
  auto rows = table.List();
  ASSERT_EQ(rows.size(), 1u) << "the older rows are finished ones";
  EXPECT_EQ(rows[0].file_name, "old");
  const std::int64_t id = table.InsertPendingRow();
  Store(id, "new");
  EXPECT_TRUE(table.Finish(id, true, "f", "new.txt"));
  EXPECT_EQ(table.List().size(), 2u);
}

TEST_P(UploadTableTest, NamesItsDatabaseInTheConnectionString) {
  web::UploadTable table(Db());
  if (GetParam() == Kind::kSQLite) {
    EXPECT_EQ(ToUtf8(table.ConnectionString()), "Provider=SQLite;Data Source=" + connection_);
    EXPECT_EQ(Db().shown(), connection_);
    // A semicolon parts the keys of a connection string, so a path that has one must be put in
    // quotes or it would be cut short there.
    std::filesystem::create_directories(drive_.Root() / "a;b");
    const std::string odd = (drive_.Root() / "a;b" / "k.db").string();
    web::ServerDatabase other(odd, [](const std::string&) {});
    EXPECT_EQ(ToUtf8(other.connection_string()), "Provider=SQLite;Data Source=\"" + odd + "\"");
    return;
  }
  EXPECT_EQ(ToUtf8(table.ConnectionString()), connection_) << "given to the component as it is";
  // Nothing is opened here: the object is asked about its text, so the host need not exist.
  web::ServerDatabase secret("Provider=PostgreSQL;host=/nowhere dbname=x password=s3cr3t-pw",
                             [](const std::string&) {});
  EXPECT_TRUE(secret.holds_password());
  EXPECT_EQ(secret.shown().find("s3cr3t-pw"), std::string::npos) << secret.shown();
}

TEST_P(UploadTableTest, ADatabaseThatCannotBeUsedGivesAPlainMessageAndLogsWhy) {
  const std::string password = "pw-never-shown-42";
  // SQLite makes a missing file but not missing directories, so the path cannot be opened; the
  // PostgreSQL socket directory does not exist. Both strings carry the password, so both could let
  // it slip into the log.
  std::string connection =
      GetParam() == Kind::kSQLite
          ? "Provider=SQLite;Data Source=" + (drive_.Root() / "no" / "such" / "k.db").string() +
                ";Password=" + password
          : "Provider=PostgreSQL;host=/nonexistent-kelvo-socket-dir dbname=kelvo user=kelvo "
            "password=" +
                password;
  std::string log;
  web::ServerDatabase db(connection, [&](const std::string& line) { log += line + "\n"; });
  web::UploadTable table(db);
  try {
    table.InsertPendingRow();
    // Reached if no exception came. An exception of another type is not caught here and fails the
    // test too.
    FAIL() << "the row was made";
  } catch (const web::StoreUnavailable& e) {
    EXPECT_STREQ(e.what(),
                 "The server's database cannot be used at the moment. Please try again later.");
  }
  EXPECT_NE(log.find("the server's database"), std::string::npos) << log;
  // The database's own words belong in the log, while the message checked above has none of them.
  EXPECT_NE(log.find(GetParam() == Kind::kSQLite ? "unable to open" : "Cannot connect"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
}

TEST_P(UploadTableTest, LogsTheStatementThatFailed) {
  web::UploadTable table(Db());
  // The row is made while the table is still whole, so that Finish is the step that fails. Store
  // touches just the data column and works after the rename.
  const std::int64_t id = table.InsertPendingRow();
  // A column of the wrong shape: the database refuses the update itself.
  Raw()->Execute("ALTER TABLE uploads RENAME COLUMN file_name TO renamed");
  Store(id, "x");
  EXPECT_THROW(table.Finish(id, true, "f", "a.txt"), web::StoreUnavailable);
  // The statement is logged with its placeholders, so the names sent with the request are not part
  // of the text looked for.
  EXPECT_NE(Log().find("(statement: UPDATE uploads SET form_name = $1, file_name = $2"),
            std::string::npos)
      << Log();
}

// The database restarted (or its administrator ended the sessions): the connections the
// server kept are dead, and the next call goes on over a new one without a word.
TEST_P(UploadTableTest, GoesOnAfterTheDatabaseEndedItsConnections) {
  web::UploadTable table(Db());
  // Besides checking for an empty table, this makes the server open a connection, which gives the
  // next step something to end.
  ASSERT_TRUE(table.List().empty());
  if (GetParam() == Kind::kPostgreSQL) {
    std::int64_t ended = 0;
    // pg_terminate_backend runs for each session counted. The application_name is the test's own
    // schema name, so tests running beside this one keep their sessions. SQLite has no sessions to
    // end and goes through the rest as it is.
    Admin().Query(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
        "WHERE application_name = $1",
        {database::SqlText{schema_}}, [&](const database::SqlRow& r) { ended = r.Integer(0); });
    ASSERT_GE(ended, 1) << "the kept connection";
  }
  const std::int64_t id = table.InsertPendingRow();
  Store(id, "after");
  EXPECT_TRUE(table.Finish(id, true, "f", "after.txt"));
  EXPECT_EQ(table.List().size(), 1u);
  // A retry that repeated an insert already done would leave a second pending row, which List()
  // would not show; hence the direct count.
  EXPECT_EQ(Rows(), 1) << "one pending row was made, however often the work ran";
  EXPECT_EQ(Log().find("failed"), std::string::npos) << Log();
}

TEST_P(UploadTableTest, WorkRunsAgainOnlyWhenItsConnectionWasLost) {
  web::UploadTable table(Db());
  Db().MakeTables();
  int calls = 0;
  // The work inserts a row and then fails on a column that does not exist. The insert stands
  // afterwards, so the count of 1 shows both that it was not undone and that the work did not run
  // twice.
  EXPECT_THROW(Db().Run([&](web::ServerConnection& c) {
    ++calls;
    c.Execute("INSERT INTO uploads (data, pending) VALUES (NULL, 1)");
    c.Execute("SELECT no_such_column FROM uploads");
  }),
               web::StoreUnavailable);
  EXPECT_EQ(calls, 1) << "a statement the database refuses ends the work: it is not run again";
  EXPECT_EQ(Rows(), 1);
  if (GetParam() == Kind::kSQLite) {
    return;
  }
  calls = 0;
  // Remembers how long the log is, so that the checks below see what the second part writes and
  // not the failure logged just before.
  const size_t logged = Log().size();
  const std::int64_t first = Db().Run([&](web::ServerConnection& c) {
    ++calls;
    const std::int64_t pid = c.Integer("SELECT pg_backend_pid()", {});
    // The connection is ended on the first call alone. Ending it each time would make the second
    // attempt fail as well.
    if (calls == 1) {
      // The server's own connection ends while the work runs.
      Admin().Execute("SELECT pg_terminate_backend($1)", {pid});
      // This statement meets the dead connection, and its error is what tells Run that the
      // connection was lost.
      c.Integer("SELECT 1", {});
    }
    return pid;
  });
  EXPECT_EQ(calls, 2) << "once more on a new connection";
  const std::string after = Log().substr(logged);
  EXPECT_NE(after.find("was lost: running the work again on a new one"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("failed"), std::string::npos) << after;
  // The value comes from the second call, so Run hands back the result of the attempt that
  // succeeded.
  EXPECT_GT(first, 0);
}

// The waits after wrong operator passwords, kept in the server's database: doubling per
// address, over when their time has passed, cleared by a right password; the clock is the
// test's.
TEST_P(UploadTableTest, KeepsTheWaitsAfterWrongPasswords) {
  std::int64_t now_ms = 1'700'000'000'000;
  // The clock returns now_ms by reference, so changing the variable moves time for the object
  // without any sleeping.
  web::SignInWaits waits(Db(), [&] { return now_ms; });
  Db().MakeTables();
  EXPECT_EQ(waits.WaitLeft("127.0.0.2"), 0);
  // Failed returns how many failures the address has, and the wait in seconds doubles with it: 1,
  // 2, then 4 for the third.
  EXPECT_EQ(waits.Failed("127.0.0.2"), 1);
  EXPECT_EQ(waits.WaitLeft("127.0.0.2"), 1);
  EXPECT_EQ(waits.Failed("127.0.0.2"), 2);
  EXPECT_EQ(waits.WaitLeft("127.0.0.2"), 2);
  EXPECT_EQ(waits.WaitLeft("127.0.0.3"), 0) << "another address";
  // Of the 2000 ms wait, 500 are left. Rounding down would say 0 and let the next try in early.
  now_ms += 1500;
  EXPECT_EQ(waits.WaitLeft("127.0.0.2"), 1) << "rounded up";
  now_ms += 500;
  EXPECT_EQ(waits.WaitLeft("127.0.0.2"), 0);
  // The wait has run out but the count has not: the next failure is the third, so waiting does not
  // start the doubling over; a right password does.
  EXPECT_EQ(waits.Failed("127.0.0.2"), 3);
  EXPECT_EQ(waits.WaitLeft("127.0.0.2"), 4);
  // A second object with nothing of its own in memory sees the same wait, so the state lives in
  // the database.
  web::SignInWaits other(Db(), [&] { return now_ms; });
  EXPECT_EQ(other.WaitLeft("127.0.0.2"), 4) << "another process on the same database";
  waits.Succeeded("127.0.0.2");
  EXPECT_EQ(other.WaitLeft("127.0.0.2"), 0);
  EXPECT_EQ(other.Failed("127.0.0.2"), 1) << "counted from one again";
}

INSTANTIATE_TEST_SUITE_P(Databases, UploadTableTest,
                         ::testing::Values(Kind::kSQLite, Kind::kPostgreSQL), KindName);

// The database file removed while the server runs: the next use makes it again.
TEST(UploadTableFileTest, MakesTheDatabaseFileAgainWhenItHasGone) {
  testing::MappedDrives drive;
  const std::string path = (drive.Root() / "kelvo.db").string();
  std::string log;
  web::ServerDatabase db(path, [&](const std::string& line) { log += line + "\n"; });
  web::UploadTable table(db);
  db.MakeTables();
  // On POSIX systems an open file stays usable after its name is removed, so statements on a
  // connection kept open could go on succeeding in a file nobody can find. The -wal and -shm files
  // are SQLite's companions of the database and go with it; remove() does not mind if one is
  // absent.
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");

  const std::int64_t id = table.InsertPendingRow();
  EXPECT_TRUE(std::filesystem::exists(path));
  // The row received no data, so the answer is false; getting it without an exception shows that
  // the new file has a working table.
  EXPECT_FALSE(table.Finish(id, true, "f", "a.txt"));
  EXPECT_NE(log.find("the database file " + path + " has gone: making it again"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace kelvo
