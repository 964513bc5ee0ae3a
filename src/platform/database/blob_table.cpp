/*
 * Keeps uploads as rows of one SQLite table, each passing through two stages. InsertEmptyRow
 * reserves an id with NULL data, ConnectionString and SelectRowSql tell how to reach that row so
 * its data can be filled, and Finish then names the row or removes it. List and Data pass over
 * rows whose data is still NULL. Each method that touches the database opens its own connection,
 * so no SQLite handle outlives a call.
 */
#include "platform/database/blob_table.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace kelvo::database {

namespace {

// Another request may be writing its row at the same moment: wait for it rather than fail.
constexpr int kBusyTimeoutMs = 10000;

// AUTOINCREMENT keeps the id of a deleted row from being given out again, so the id of a dropped
// upload never comes to mean another.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS uploads ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " created TEXT NOT NULL DEFAULT (datetime('now')),"
    " form_name TEXT,"
    " file_name TEXT,"
    " data BLOB)";

// sqlite3_close refuses while a statement is unfinalized, so each method declares its Statement
// after the Db, to be destroyed before it.
struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

Db Open(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // SQLite can hand back a handle even when opening fails, so it is owned before the check. Fail
  // can still read its message, since db is destroyed only as the exception leaves.
  Db db(raw);
  if (rc != SQLITE_OK) {
    Fail(raw, "cannot open the database " + path);
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
}

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    Fail(db, std::string("cannot prepare ") + sql);
  }
  return Statement(st);
}

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the free, because the message is SQLite's own allocation.
    std::string m = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(std::string("database: ") + m);
  }
}

void StepDone(sqlite3* db, sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) {
    Fail(db, "database write failed");
  }
}

// Takes the length from SQLite, so zero bytes inside a value survive. NULL and an empty value both
// give an empty string.
std::string Column(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

}  // namespace

BlobTable::BlobTable(std::string path) : path_(std::move(path)) {
  Db db = Open(path_);
  // Write-ahead logging lets readers of /files go on while an upload writes its row.
  Exec(db.get(), "PRAGMA journal_mode=WAL");
  Exec(db.get(), kSchema);
}

std::string BlobTable::ConnectionString() const {
  // A ";" would end the value: such a path goes in quotes.
  bool quote = path_.find(';') != std::string::npos || path_.front() == ' ' || path_.back() == ' ';
  return "Provider=SQLite;Data Source=" + (quote ? "\"" + path_ + "\"" : path_);
}

std::string BlobTable::SelectRowSql(std::int64_t id) {
  return "SELECT id, data FROM uploads WHERE id = " + std::to_string(id);
}

std::int64_t BlobTable::InsertEmptyRow() {
  Db db = Open(path_);
  Statement st = Prepare(db.get(), "INSERT INTO uploads (data) VALUES (NULL)");
  StepDone(db.get(), st.get());
  // The last row id is kept per connection, so inserts by other requests cannot change it here.
  return sqlite3_last_insert_rowid(db.get());
}

bool BlobTable::Finish(std::int64_t id, bool keep, const std::string& form_name,
                       const std::string& file_name) {
  Db db = Open(path_);
  if (!keep) {
    Statement del = Prepare(db.get(), "DELETE FROM uploads WHERE id = ?1");
    sqlite3_bind_int64(del.get(), 1, id);
    StepDone(db.get(), del.get());
    return false;
  }
  // Matches only once data has been written; a zero-length blob is not NULL and counts as written.
  Statement up = Prepare(
      db.get(),
      "UPDATE uploads SET form_name = ?1, file_name = ?2 WHERE id = ?3 AND data IS NOT NULL");
  sqlite3_bind_text(up.get(), 1, form_name.data(), static_cast<int>(form_name.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_text(up.get(), 2, file_name.data(), static_cast<int>(file_name.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(up.get(), 3, id);
  StepDone(db.get(), up.get());
  if (sqlite3_changes(db.get()) > 0) {
    return true;
  }
  // Nothing was updated: the row is missing or still unfilled. Testing for NULL again spares data
  // written since the UPDATE.
  Statement del = Prepare(db.get(), "DELETE FROM uploads WHERE id = ?1 AND data IS NULL");
  sqlite3_bind_int64(del.get(), 1, id);
  StepDone(db.get(), del.get());
  return false;
}

std::vector<BlobRow> BlobTable::List() {
  Db db = Open(path_);
  Statement st = Prepare(db.get(),
                         "SELECT id, created, form_name, file_name, length(data) FROM uploads "
                         "WHERE data IS NOT NULL ORDER BY id");
  std::vector<BlobRow> rows;
  int rc = 0;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    BlobRow r;
    r.id = sqlite3_column_int64(st.get(), 0);
    r.created = Column(st.get(), 1);
    r.form_name = Column(st.get(), 2);
    r.file_name = Column(st.get(), 3);
    r.size = sqlite3_column_int64(st.get(), 4);
    rows.push_back(std::move(r));
  }
  // The loop also ends on an error, and then the rows read so far are dropped with the exception.
  if (rc != SQLITE_DONE) {
    Fail(db.get(), "cannot list the uploads");
  }
  return rows;
}

std::optional<std::string> BlobTable::Data(std::int64_t id, BlobRow* row) {
  Db db = Open(path_);
  Statement st =
      Prepare(db.get(), "SELECT created, form_name, file_name, data FROM uploads WHERE id = ?1");
  sqlite3_bind_int64(st.get(), 1, id);
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) {
    return std::nullopt;
  }
  if (rc != SQLITE_ROW) {
    Fail(db.get(), "cannot read upload " + std::to_string(id));
  }
  // Column gives an empty string for NULL too, so this test is what separates an unfilled row from
  // an empty upload. The caller's row stays untouched here.
  if (sqlite3_column_type(st.get(), 3) == SQLITE_NULL) {
    return std::nullopt;
  }
  if (row) {
    row->id = id;
    row->created = Column(st.get(), 0);
    row->form_name = Column(st.get(), 1);
    row->file_name = Column(st.get(), 2);
    row->size = sqlite3_column_bytes(st.get(), 3);
  }
  return Column(st.get(), 3);
}

}  // namespace kelvo::database
