// EmbeddedDatabase: a SQLite database file that a host keeps for its own records, with
// statements whose values always travel as bound parameters (never spliced into the SQL
// text). The database client classes serve pages; this serves the host itself.
// Thread rules: one object serves one caller at a time; open one per thread (SQLite
// serialises the writers, each waiting a while for the others).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvo::database {

// A value bound to a "?N" parameter: NULL, an integer, text (UTF-8) or bytes.
struct SqlText {
  std::string_view utf8;
};
struct SqlBytes {
  std::string_view bytes;
};
using SqlValue = std::variant<std::nullptr_t, std::int64_t, SqlText, SqlBytes>;

// One record of a query's result, valid only inside the callback that receives it.
class SqlRow {
 public:
  explicit SqlRow(sqlite3_stmt* statement) : statement_(statement) {}
  bool IsNull(int column) const;
  std::int64_t Integer(int column) const;
  // The value's bytes (text as UTF-8, a blob as it is); "" for NULL.
  std::string Bytes(int column) const;
  // The value's length in bytes.
  std::int64_t Size(int column) const;

 private:
  sqlite3_stmt* statement_;
};

class EmbeddedDatabase {
 public:
  // Opens the database file, creating it when it is missing. Raises Failure (source
  // "SQLite") with the database's own message, as every member does.
  explicit EmbeddedDatabase(const std::string& path);
  ~EmbeddedDatabase();
  EmbeddedDatabase(const EmbeddedDatabase&) = delete;
  EmbeddedDatabase& operator=(const EmbeddedDatabase&) = delete;

  // Runs one statement for its effect; answers the number of rows it changed.
  std::int64_t Execute(std::string_view sql, std::initializer_list<SqlValue> params = {});
  // Runs one query and hands each record to `row`, in order.
  void Query(std::string_view sql, std::initializer_list<SqlValue> params,
             const std::function<void(const SqlRow&)>& row);
  // Switches the file to write-ahead logging, so that readers go on while a writer
  // writes. The mode stays with the file.
  void UseWriteAheadLog();
  // The rowid of the last row this object inserted.
  std::int64_t LastInsertId() const;

 private:
  sqlite3_stmt* Prepare(std::string_view sql, std::initializer_list<SqlValue> params);
  [[noreturn]] void Fail(std::string_view context) const;

  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace kelvo::database
