// HostDatabase: a database a host keeps for its own records (SQLite or PostgreSQL, chosen by
// a connection string of the database client), with statements whose values always travel
// as bound parameters, never spliced into the SQL text. Parameters are written $1, $2, ...
// for either database. The database client classes serve pages; this serves the host.
// Thread rules: one object serves one caller at a time; open one per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/database/connection_string.h"

namespace kelvo::database {

// A value bound to a parameter: NULL, an integer, text (UTF-8) or bytes.
struct SqlText {
  std::string_view utf8;
};
struct SqlBytes {
  std::string_view bytes;
};
using SqlValue = std::variant<std::nullptr_t, std::int64_t, SqlText, SqlBytes>;

// Where one large value lives: a column of the row whose integer key is `key`. The names
// are the program's own, never a request's. On SQLite `key_column` must be the table's
// rowid (an INTEGER PRIMARY KEY).
struct ValuePlace {
  std::string table;
  std::string column;
  std::string key_column;
  std::int64_t key = 0;
};

// What one ReadPiece call read.
struct PieceRead {
  size_t read = 0;          // bytes written into the caller's buffer
  std::uint64_t total = 0;  // the whole value's length in bytes
};

// One record of a query's result, valid only inside the callback that receives it.
class SqlRow {
 public:
  virtual ~SqlRow() = default;
  virtual bool IsNull(int column) const = 0;
  virtual std::int64_t Integer(int column) const = 0;
  // The value's bytes (text as UTF-8, binary data as it is); "" for NULL.
  virtual std::string Bytes(int column) const = 0;
  // The value's length in bytes.
  virtual std::int64_t Size(int column) const = 0;
};

class HostDatabase {
 public:
  virtual ~HostDatabase() = default;
  virtual ProviderKind provider() const = 0;
  // Runs one statement for its effect; answers the number of rows it changed. Raises
  // Failure (source "SQLite" or "PostgreSQL") with the database's own message, passwords
  // masked, as every member does.
  virtual std::int64_t Execute(std::string_view sql,
                               std::initializer_list<SqlValue> params = {}) = 0;
  // Runs one query and hands each record to `row`, in order.
  virtual void Query(std::string_view sql, std::initializer_list<SqlValue> params,
                     const std::function<void(const SqlRow&)>& row) = 0;
  // Reads up to `out.size()` bytes of the value at `place`, from byte `offset` on, without
  // reading the rest of it into memory (SQLite's incremental blob reads; a substring on
  // PostgreSQL); answers how many were read (0 past the value's end) and the value's whole
  // length. An empty `out` asks for the length alone. Raises Failure when there is no such
  // row or its value is NULL.
  // True once the connection to the database server has gone (the server ended it, or
  // restarted): a statement that failed then may or may not have taken effect. A file
  // database has no such connection: always false.
  virtual bool connection_lost() const = 0;
  virtual PieceRead ReadPiece(const ValuePlace& place, std::uint64_t offset,
                              std::span<char> out) = 0;
};

// Opens the database the settings name: a SQLite file (created when it is missing) or a
// PostgreSQL connection.
std::unique_ptr<HostDatabase> OpenHostDatabase(const ConnectionSettings& settings);

}  // namespace kelvo::database
