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
};

// Opens the database the settings name: a SQLite file (created when it is missing) or a
// PostgreSQL connection.
std::unique_ptr<HostDatabase> OpenHostDatabase(const ConnectionSettings& settings);

}  // namespace kelvo::database
