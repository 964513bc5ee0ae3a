/*
 * Runs SQL and reads stored values on one SQLite connection. Execute and Query take a bound
 * statement from Prepare, step it until SQLite reports it done and finalize it when its Statement
 * goes out of scope, also when something throws. ReadPiece goes around SQL and reads part of a
 * value through a SQLite blob handle. Fail adds the connection's latest error message, so no call
 * that could replace that message may come between a failure and Fail.
 */
#include "platform/database/embedded_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/database/database_error.h"

namespace kelvo::database {

namespace {

constexpr char16_t kSource[] = u"SQLite";
// Another request may be writing at the same moment: wait for it rather than fail.
constexpr int kBusyTimeoutMs = 10000;

struct Finalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// A view of the statement's current row: Query passes the same object for every row, and its
// values change with each sqlite3_step, so a callback must take what it needs before it returns.
class SqliteRow : public SqlRow {
 public:
  explicit SqliteRow(sqlite3_stmt* statement) : statement_(statement) {}
  bool IsNull(int column) const override {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
  }
  std::int64_t Integer(int column) const override {
    return sqlite3_column_int64(statement_, column);
  }
  std::string Bytes(int column) const override {
    // The pointer is fetched before the length, since fetching may convert the value (the integer
    // 42 becomes the text "42"). It is null for NULL and for an empty blob; both give an empty
    // string, and IsNull tells them apart.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
             : std::string();
  }
  std::int64_t Size(int column) const override { return sqlite3_column_bytes(statement_, column); }

 private:
  sqlite3_stmt* statement_;
};

// The position of parameter `n`: "$n" where the statement names it so, else the n-th.
int ParameterIndex(sqlite3_stmt* st, int n) {
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "$%d", n);
  // SQLite numbers named parameters as they first appear: in "a = $2 AND b = $1" the value for $1
  // belongs at position 2. An unknown name gives 0, and then n itself is the position.
  const int named = sqlite3_bind_parameter_index(st, name.data());
  return named > 0 ? named : n;
}

}  // namespace

EmbeddedDatabase::EmbeddedDatabase(const std::string& path) : path_(path) {
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually leaves a handle even when opening fails: the message is read from it first,
    // then it is closed here, because the destructor does not run for a constructor that throws.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    Raise(dberr::kProviderFailure, kSource,
          OneLine("cannot open the database " + path + ": " + message));
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

// Statements and blob handles end inside the method that uses them, so none is left to keep
// sqlite3_close from closing.
EmbeddedDatabase::~EmbeddedDatabase() { sqlite3_close(db_); }

void EmbeddedDatabase::Fail(std::string_view context) const {
  Raise(dberr::kProviderFailure, kSource,
        OneLine(std::string(context) + " (" + path_ + "): " + sqlite3_errmsg(db_)));
}

sqlite3_stmt* EmbeddedDatabase::Prepare(std::string_view sql,
                                        std::initializer_list<SqlValue> params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    Fail("cannot prepare a statement");
  }
  // Owns the statement while values are bound, so that a failed bind finalizes it; release then
  // hands it to the caller.
  Statement st(raw);
  int position = 0;
  for (const auto& p : params) {
    const int i = ParameterIndex(raw, ++position);
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<std::int64_t>(&p)) {
      rc = sqlite3_bind_int64(raw, i, *n);
    } else if (const auto* t = std::get_if<SqlText>(&p)) {
      rc = sqlite3_bind_text(raw, i, t->utf8.data(), static_cast<int>(t->utf8.size()),
                             SQLITE_TRANSIENT);
    } else if (const auto* b = std::get_if<SqlBytes>(&p)) {
      rc = sqlite3_bind_blob(raw, i, b->bytes.data(), static_cast<int>(b->bytes.size()),
                             SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(raw, i);
    }
    if (rc != SQLITE_OK) {
      Fail("cannot bind a value");
    }
  }
  return st.release();
}

std::int64_t EmbeddedDatabase::Execute(std::string_view sql,
                                       std::initializer_list<SqlValue> params) {
  Statement st(Prepare(sql, params));
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    Fail("the database refused a change");
  }
  // The count of the latest INSERT, UPDATE or DELETE; a statement such as CREATE TABLE leaves the
  // earlier count in place.
  return sqlite3_changes64(db_);
}

void EmbeddedDatabase::Query(std::string_view sql, std::initializer_list<SqlValue> params,
                             const std::function<void(const SqlRow&)>& row) {
  Statement st(Prepare(sql, params));
  const SqliteRow current(st.get());
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    row(current);
  }
  if (rc != SQLITE_DONE) {
    Fail("the database refused a query");
  }
}

PieceRead EmbeddedDatabase::ReadPiece(const ValuePlace& place, std::uint64_t offset,
                                      std::span<char> out) {
  sqlite3_blob* raw = nullptr;
  if (sqlite3_blob_open(db_, "main", place.table.c_str(), place.column.c_str(), place.key, 0,
                        &raw) != SQLITE_OK) {
    sqlite3_blob_close(raw);
    Fail("cannot read the value of row " + std::to_string(place.key));
  }
  const std::unique_ptr<sqlite3_blob, decltype(&sqlite3_blob_close)> blob(raw, &sqlite3_blob_close);
  const auto size = static_cast<std::uint64_t>(sqlite3_blob_bytes(raw));
  // Also keeps size - offset from wrapping below zero. For a value of 10 bytes, offset 8 with room
  // for 4 reads 2 bytes, and offset 10 reads 0; total is 10 both times.
  if (offset >= size || out.empty()) {
    return {.read = 0, .total = size};
  }
  // A SQLite value is at most 2 GB long: the piece's offset and length fit an int.
  const auto n = static_cast<int>(
      std::min<std::uint64_t>({out.size(), size - offset, static_cast<std::uint64_t>(INT_MAX)}));
  if (sqlite3_blob_read(raw, out.data(), n, static_cast<int>(offset)) != SQLITE_OK) {
    Fail("cannot read the value of row " + std::to_string(place.key));
  }
  return {.read = static_cast<size_t>(n), .total = size};
}

void EmbeddedDatabase::UseWriteAheadLog() {
  Query("PRAGMA journal_mode=WAL", {}, [](const SqlRow&) {});
}

std::int64_t EmbeddedDatabase::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace kelvo::database
