// The SQLite provider: a database file opened through libsqlite3. A query runs as given
// and its first record is read at once; Update finds that record's row again by its key
// (the table's primary key, its rowid, or a unique index, as far as the query selected
// them), checks inside a write transaction that the row still holds what was read, and
// writes the changed fields with bound parameters.
#include <sqlite3.h>

#include <map>
#include <optional>

#include "platform/database/provider.h"
#include "platform/database/value_digest.h"

namespace kelvo::database {

namespace {

constexpr char16_t kSource[] = u"SQLite";
// Values up to this size are kept from the first record, so that they can serve as its key.
constexpr int kKeptValueLimit = 4096;
// Bounds the wait for a lock held by another connection, including the one BEGIN IMMEDIATE takes
// in SQLiteRows::Update.
constexpr int kBusyTimeoutMs = 5000;

// The session turns on extended result codes, which carry the primary code in their low byte.
// SQLITE_CONSTRAINT_UNIQUE, 2067, masks to 19, which is SQLITE_CONSTRAINT.
std::int32_t NumberOfCode(int code) {
  switch (code & 0xFF) {
    case SQLITE_CONSTRAINT:
      return dberr::kIntegrityViolation;
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return dberr::kCannotConvertValue;
    default:
      return dberr::kProviderFailure;
  }
}

// Identifiers cannot be bound as parameters, so they are quoted into the text with inner quotes
// doubled: a"b becomes "a""b".
std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') {
      out.push_back('"');
    }
    out.push_back(c);
  }
  return out + "\"";
}

bool Contains(const std::string& upper, std::string_view what) {
  return upper.find(what) != std::string::npos;
}

// The type code of a declared column type, by SQLite's affinity rules.
std::int32_t TypeOfDeclared(const char* declared) {
  std::string upper;
  for (const char* c = declared; *c; ++c) {
    // The cast matters because toupper is undefined for a negative char, which a non-ASCII byte
    // can be.
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
  }
  // The order of these tests is part of the affinity rules, as the first match wins: "FLOATING
  // POINT" contains INT and so becomes an integer type before FLOA is tried.
  if (Contains(upper, "INT")) {
    return fieldtype::kBigInt;
  }
  if (Contains(upper, "CHAR") || Contains(upper, "CLOB") || Contains(upper, "TEXT")) {
    return fieldtype::kLongText;
  }
  if (upper.empty() || Contains(upper, "BLOB")) {
    return fieldtype::kLongBinary;
  }
  if (Contains(upper, "REAL") || Contains(upper, "FLOA") || Contains(upper, "DOUB")) {
    return fieldtype::kDouble;
  }
  return fieldtype::kNumeric;
}

// Used for expressions, which have no declared type. A NULL falls to the default and is reported
// as binary.
std::int32_t TypeOfValue(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER:
      return fieldtype::kBigInt;
    case SQLITE_FLOAT:
      return fieldtype::kDouble;
    case SQLITE_TEXT:
      return fieldtype::kLongText;
    default:
      return fieldtype::kLongBinary;
  }
}

// Reads the value by its storage class, so that the integer 1 and the text "1" give different
// input to the digest. Query and CheckUnchanged must both use this function for their digests to
// be comparable.
std::uint64_t DigestOfColumn(sqlite3_stmt* stmt, int i) {
  const int kind = sqlite3_column_type(stmt, i);
  switch (kind) {
    case SQLITE_NULL:
      return ValueDigest(kind, {});
    case SQLITE_INTEGER: {
      sqlite3_int64 v = sqlite3_column_int64(stmt, i);
      return ValueDigest(kind, {reinterpret_cast<const std::uint8_t*>(&v), sizeof v});
    }
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(stmt, i);
      return ValueDigest(kind, {reinterpret_cast<const std::uint8_t*>(&v), sizeof v});
    }
    default: {
      // The pointer is fetched before the length because sqlite3_column_text may convert the
      // value, and the length has to describe the converted form. A zero-length blob gives a null
      // pointer with length 0.
      const void* p = kind == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, i))
                                          : sqlite3_column_blob(stmt, i);
      const int n = sqlite3_column_bytes(stmt, i);
      return ValueDigest(kind, {static_cast<const std::uint8_t*>(p), static_cast<size_t>(n)});
    }
  }
}

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Frees what sqlite3_value_dup returned: a copy of its own, which outlives the statement it was
// read from.
struct ValueFree {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using KeptValue = std::unique_ptr<sqlite3_value, ValueFree>;

class SQLiteSession;

// One column of the first record: where it comes from, and what it held.
struct ReadColumn {
  std::string database;  // empty for an expression
  std::string table;
  std::string column;
  std::uint64_t digest = 0;
  KeptValue value;  // kept when small enough to serve as a key
};

// fields_ and columns_ run in parallel: position i in both is column i of the query, and
// FieldChange::field indexes both. Sharing the session keeps the database handle open for as long
// as the rows exist.
class SQLiteRows : public Rows {
 public:
  SQLiteRows(std::shared_ptr<SQLiteSession> session, std::vector<FieldInfo> fields,
             std::vector<ReadColumn> columns, bool has_record)
      : session_(std::move(session)),
        fields_(std::move(fields)),
        columns_(std::move(columns)),
        has_record_(has_record) {}

  const std::vector<FieldInfo>& fields() const override { return fields_; }
  bool has_record() const override { return has_record_; }
  void Update(std::span<const FieldChange> changes) override;

 private:
  // The positions of the columns that identify the row of `table`, or nullopt.
  std::optional<std::vector<size_t>> KeyOf(const ReadColumn& target);
  void CheckUnchanged(const ReadColumn& target, const std::vector<size_t>& key);

  std::shared_ptr<SQLiteSession> session_;
  std::vector<FieldInfo> fields_;
  std::vector<ReadColumn> columns_;
  bool has_record_;
  bool written_ = false;  // what was read no longer describes the row
};

// Must be owned by a shared_ptr, because Query hands shared_from_this() to the rows it makes.
class SQLiteSession : public Session, public std::enable_shared_from_this<SQLiteSession> {
 public:
  SQLiteSession(sqlite3* db, SecretMask secrets) : db_(db), secrets_(std::move(secrets)) {}
  // Accepts the null handle left by an open that ran out of memory, and defers the real close
  // while statements are still unfinalized.
  ~SQLiteSession() override { sqlite3_close_v2(db_); }

  const Text& provider() const override { return provider_; }
  std::unique_ptr<Rows> Query(const std::string& sql) override;
  void Execute(const std::string& sql) override;

  sqlite3* db() const { return db_; }
  // Takes the connection's latest message, so it must be called before another SQLite call on this
  // handle replaces it. The text is masked because a message can repeat parts of the connection
  // settings.
  [[noreturn]] void Fail(std::int32_t number, std::string_view context) const {
    Raise(number, kSource,
          secrets_.Mask(FromUtf8(std::string(context) + ": " + sqlite3_errmsg(db_))));
  }
  // For refusals decided by this code, where SQLite's latest message would be unrelated.
  [[noreturn]] void FailWith(std::int32_t number, std::string_view description) const {
    Raise(number, kSource, secrets_.Mask(FromUtf8(description)));
  }
  Stmt Prepare(const std::string& sql, std::string_view context);
  // Prepares the page's statement, refusing a text that holds a second one.
  Stmt PrepareOne(const std::string& sql);
  void Exec(const char* sql, std::string_view context) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      Fail(NumberOfCode(sqlite3_extended_errcode(db_)), context);
    }
  }

 private:
  sqlite3* db_;
  SecretMask secrets_;
  Text provider_ = kSource;
};

Stmt SQLiteSession::Prepare(const std::string& sql, std::string_view context) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    Fail(dberr::kErrorsInCommand, context);
  }
  return Stmt(stmt);
}

Stmt SQLiteSession::PrepareOne(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) !=
      SQLITE_OK) {
    Fail(dberr::kErrorsInCommand, "The query failed");
  }
  // Owned from here on, so the refusals below finalize it when they raise.
  Stmt first(stmt);
  const char* end = sql.data() + sql.size();
  sqlite3_stmt* next = nullptr;
  // "SELECT 1; -- note" leaves a comment as its tail, which compiles to no statement with
  // SQLITE_OK and is accepted. "SELECT 1; SELECT 2" yields a second statement and is refused
  // before either has run.
  if (tail && tail < end) {
    // Whatever follows must be blanks or comments: a second statement, even one that does
    // not compile, is refused rather than silently left out.
    const int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, nullptr);
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) {
      FailWith(dberr::kErrorsInCommand, "The query failed: it holds more than one statement");
    }
  }
  // A blank or comment-only text compiles without error to a null statement.
  if (!first) {
    FailWith(dberr::kErrorsInCommand, "The query failed: it holds no statement");
  }
  return first;
}

void SQLiteSession::Execute(const std::string& sql) {
  Stmt stmt = PrepareOne(sql);
  int rc;
  // Rows are discarded, but stepping has to go on to SQLITE_DONE for the statement to run to its
  // end.
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    Fail(NumberOfCode(sqlite3_extended_errcode(db_)), "The statement failed");
  }
}

// Steps once and copies all it needs, so the statement is finalized on return and holds no read
// lock while the caller works with the record. With no row, the fields are still described but
// hold no values or digests.
std::unique_ptr<Rows> SQLiteSession::Query(const std::string& sql) {
  Stmt stmt = PrepareOne(sql);
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Fail(NumberOfCode(sqlite3_extended_errcode(db_)), "The query failed");
  }
  const bool has_record = rc == SQLITE_ROW;
  const int n = sqlite3_column_count(stmt.get());
  std::vector<FieldInfo> fields;
  std::vector<ReadColumn> columns;
  for (int i = 0; i < n; ++i) {
    FieldInfo field;
    field.name = FromUtf8(sqlite3_column_name(stmt.get(), i));
    ReadColumn column;
    // Gives the column's origin behind any alias, or null for an expression. These metadata calls
    // need an SQLite built with SQLITE_ENABLE_COLUMN_METADATA.
    const char* table = sqlite3_column_table_name(stmt.get(), i);
    if (table) {
      column.database = sqlite3_column_database_name(stmt.get(), i);
      column.table = table;
      column.column = sqlite3_column_origin_name(stmt.get(), i);
    }
    const char* declared = sqlite3_column_decltype(stmt.get(), i);
    // A table column declared without a type takes the empty type and becomes binary, whatever it
    // holds; only an expression is typed by its value.
    if (declared || table) {
      field.type = TypeOfDeclared(declared ? declared : "");
    } else {
      field.type =
          has_record ? TypeOfValue(sqlite3_column_type(stmt.get(), i)) : fieldtype::kLongBinary;
    }
    if (has_record) {
      // A value of 4096 bytes is kept, one of 4097 is not and cannot serve in a key. Its digest is
      // taken either way, so a change to it is still noticed.
      if (sqlite3_column_bytes(stmt.get(), i) <= kKeptValueLimit) {
        column.value.reset(sqlite3_value_dup(sqlite3_column_value(stmt.get(), i)));
      }
      column.digest = DigestOfColumn(stmt.get(), i);
    }
    fields.push_back(std::move(field));
    columns.push_back(std::move(column));
  }
  return std::make_unique<SQLiteRows>(shared_from_this(), std::move(fields), std::move(columns),
                                      has_record);
}

// Tries the primary key, then the rowid, then each unique index, and returns positions in
// columns_. Columns without a kept value do not count as selected.
std::optional<std::vector<size_t>> SQLiteRows::KeyOf(const ReadColumn& target) {
  // Where each selected column of the target table stands in the record.
  std::map<std::string, size_t> selected;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const auto& c = columns_[i];
    if (c.database == target.database && c.table == target.table && c.value) {
      selected.emplace(c.column, i);
    }
  }
  auto all_selected =
      [&](const std::vector<std::string>& names) -> std::optional<std::vector<size_t>> {
    // Without this, a table with no primary key would yield an empty key, which identifies no row.
    if (names.empty()) {
      return std::nullopt;
    }
    std::vector<size_t> key;
    for (const auto& name : names) {
      auto it = selected.find(name);
      // Part of a key is not enough: with a primary key over (a, b) and only a selected, several
      // rows could match.
      if (it == selected.end()) {
        return std::nullopt;
      }
      key.push_back(it->second);
    }
    return key;
  };
  auto names_of = [&](const std::string& sql, const std::string& object) {
    Stmt stmt = session_->Prepare(sql, "Reading the table's keys failed");
    sqlite3_bind_text(stmt.get(), 1, object.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt.get(), 2, target.database.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> names;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(stmt.get(), 0);
      // An index over an expression reports a NULL name; as an empty string it matches no selected
      // column, so that index is passed over.
      names.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    }
    return names;
  };
  // The primary key (an INTEGER PRIMARY KEY is the rowid itself).
  if (auto key = all_selected(names_of(
          "SELECT name FROM pragma_table_info(?1, ?2) WHERE pk > 0 ORDER BY pk", target.table))) {
    return key;
  }
  // The rowid, when the query selected it by one of its names.
  for (const char* rowid : {"rowid", "oid", "_rowid_"}) {
    if (auto key = all_selected({rowid})) {
      return key;
    }
  }
  // A unique index over columns that the record holds, none of them NULL.
  for (const auto& index :
       names_of("SELECT name FROM pragma_index_list(?1, ?2) WHERE \"unique\" AND NOT partial",
                target.table)) {
    // Partial indexes were left out above because they promise uniqueness only among the rows they
    // cover.
    auto columns = names_of("SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno", index);
    auto key = all_selected(columns);
    if (!key) {
      continue;
    }
    // A unique index admits many rows with NULL in it, so such a key could match more than one
    // row. The search then goes on to the next index.
    bool has_null = false;
    for (size_t i : *key) {
      has_null |= sqlite3_value_type(columns_[i].value.get()) == SQLITE_NULL;
    }
    if (!has_null) {
      return key;
    }
  }
  return std::nullopt;
}

// Reads again, by key, each column the record took from the target table and compares digests, not
// just the fields being written. It must run inside the write transaction, or another connection
// could change the row between this check and the UPDATE.
void SQLiteRows::CheckUnchanged(const ReadColumn& target, const std::vector<size_t>& key) {
  std::vector<size_t> read;
  std::string sql = "SELECT ";
  for (size_t i = 0; i < columns_.size(); ++i) {
    const auto& c = columns_[i];
    if (c.database != target.database || c.table != target.table) {
      continue;
    }
    sql += (read.empty() ? "" : ", ") + QuoteIdent(c.column);
    // Maps result column j back to its place in the record: if positions 0 and 2 belong to the
    // table, result column 1 is compared with columns_[2].
    read.push_back(i);
  }
  sql += " FROM " + QuoteIdent(target.database) + "." + QuoteIdent(target.table) + " WHERE ";
  for (size_t k = 0; k < key.size(); ++k) {
    // IS, unlike =, also matches when the key value is NULL. Parameters count from 1, so key part
    // 0 is ?1.
    sql +=
        (k ? " AND " : "") + QuoteIdent(columns_[key[k]].column) + " IS ?" + std::to_string(k + 1);
  }
  Stmt stmt = session_->Prepare(sql, "Reading the row again failed");
  for (size_t k = 0; k < key.size(); ++k) {
    sqlite3_bind_value(stmt.get(), static_cast<int>(k + 1), columns_[key[k]].value.get());
  }
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    session_->Fail(NumberOfCode(sqlite3_extended_errcode(session_->db())),
                   "Reading the row again failed");
  }
  // No row means that it was deleted or its key changed, which is reported just like a differing
  // digest.
  bool same = rc == SQLITE_ROW;
  for (size_t j = 0; same && j < read.size(); ++j) {
    same = DigestOfColumn(stmt.get(), static_cast<int>(j)) == columns_[read[j]].digest;
  }
  if (!same) {
    session_->FailWith(dberr::kRowChanged, "The record cannot be updated: its row in table \"" +
                                               target.table +
                                               "\" has been changed or deleted since it was read");
  }
}

void SQLiteRows::Update(std::span<const FieldChange> changes) {
  // Tested before written_, so an update without changes succeeds even after the record was
  // written back.
  if (changes.empty()) {
    return;
  }
  if (written_) {
    session_->FailWith(
        dberr::kCannotUpdate,
        "The record has been written back already: open the record set again to change it");
  }
  // The first change sets the table; the rest must agree, because one UPDATE statement writes one
  // table.
  const ReadColumn& target = columns_[changes.front().field];
  for (const auto& change : changes) {
    const ReadColumn& c = columns_[change.field];
    if (c.table.empty()) {
      session_->FailWith(dberr::kCannotUpdate,
                         "The field \"" + ToUtf8(fields_[change.field].name) +
                             "\" cannot be updated: it is not a column of a table");
    }
    if (c.database != target.database || c.table != target.table) {
      session_->FailWith(dberr::kCannotUpdate, "The changed fields belong to more than one table");
    }
  }
  // Found before the transaction starts, so a query that selects no key is refused without taking
  // the write lock.
  auto key = KeyOf(target);
  if (!key) {
    session_->FailWith(dberr::kProviderFailure,
                       "The record cannot be updated: the query does not select a key of table \"" +
                           target.table +
                           "\" (its primary key, its rowid or the columns of a unique index)");
  }
  // IMMEDIATE takes the write lock now rather than at the first write, so the row cannot change
  // after it is checked. It stands outside the try block: if it fails because a transaction is
  // already open, that transaction is not rolled back.
  session_->Exec("BEGIN IMMEDIATE", "Starting the update failed");
  try {
    CheckUnchanged(target, *key);
    std::string sql =
        "UPDATE " + QuoteIdent(target.database) + "." + QuoteIdent(target.table) + " SET ";
    // Numbers the parameters across both clauses. Two changed fields and a one-column key give SET
    // "a" = ?1, "b" = ?2 WHERE "id" IS ?3; the binding loops below must follow the same order.
    int param = 0;
    for (const auto& change : changes) {
      sql += (param ? ", " : "") + QuoteIdent(columns_[change.field].column);
      sql += " = ?" + std::to_string(++param);
    }
    sql += " WHERE ";
    for (size_t k = 0; k < key->size(); ++k) {
      sql += (k ? " AND " : "") + QuoteIdent(columns_[(*key)[k]].column);
      sql += " IS ?" + std::to_string(++param);
    }
    Stmt stmt = session_->Prepare(sql, "The update failed");
    param = 0;
    for (const auto& change : changes) {
      auto data = change.value->data();
      // An empty value is bound through "" with length 0, because a null pointer would make SQLite
      // store NULL instead of an empty text or blob.
      const auto n = static_cast<sqlite3_uint64>(data.size());
      // The data stays the caller's until the statement is done: no copy is made here.
      const char* p = data.empty() ? "" : reinterpret_cast<const char*>(data.data());
      ++param;
      int rc = change.value->is_text
                   ? sqlite3_bind_text64(stmt.get(), param, p, n, SQLITE_STATIC, SQLITE_UTF8)
                   : sqlite3_bind_blob64(stmt.get(), param, p, n, SQLITE_STATIC);
      if (rc != SQLITE_OK) {
        session_->Fail(NumberOfCode(rc), "The field refused the value");
      }
    }
    // These are the values read by the query, so a change to a key column itself still finds the
    // row under its old key.
    for (size_t k : *key) {
      sqlite3_bind_value(stmt.get(), ++param, columns_[k].value.get());
    }
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
      session_->Fail(NumberOfCode(sqlite3_extended_errcode(session_->db())), "The update failed");
    }
    // Any count other than one raises here, before the commit, and the handler below undoes the
    // write.
    if (sqlite3_changes(session_->db()) != 1) {
      session_->FailWith(dberr::kRowChanged,
                         "The record cannot be updated: its row in table \"" + target.table +
                             "\" has been changed or deleted since it was read");
    }
    // Finalized first, so no statement with pointers into the caller's data remains at the commit.
    stmt.reset();
    session_->Exec("COMMIT", "Committing the update failed");
    // Set only after the commit, so an update that failed can be tried again.
    written_ = true;
  } catch (...) {
    // SQLite rolls back by itself on some errors, such as a full disk; autocommit is then on again
    // and there is nothing left to undo.
    if (!sqlite3_get_autocommit(session_->db())) {
      // The result is ignored so that the original failure, not one from the rollback, reaches the
      // caller.
      sqlite3_exec(session_->db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw;
  }
}

}  // namespace

std::shared_ptr<Session> OpenSQLiteSession(const ConnectionSettings& settings) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
  const int rc = sqlite3_open_v2(settings.data_source.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // Built before the result is checked: SQLite usually returns a handle even when opening fails,
  // and the session's destructor closes it on each failing path below.
  auto session = std::make_shared<SQLiteSession>(db, settings.secrets);
  const std::string context = "Cannot open the database \"" + settings.data_source + "\"";
  if (!db) {
    session->FailWith(dberr::kProviderFailure, context + ": out of memory");
  }
  if (rc != SQLITE_OK) {
    session->Fail(dberr::kProviderFailure, context);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A file that is no database shows here rather than at the first query.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    session->Fail(dberr::kProviderFailure, context);
  }
  return session;
}

}  // namespace kelvo::database
