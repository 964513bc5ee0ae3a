// EmbeddedDatabase: a SQLite database file that a host keeps for its own records (see
// HostDatabase). Thread rules: one object serves one caller at a time; open one per thread
// (SQLite serialises the writers, each waiting a while for the others).
#pragma once

#include <cstdint>
#include <string>

#include "platform/database/host_database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelvo::database {

class EmbeddedDatabase : public HostDatabase {
 public:
  // Opens the database file, creating it when it is missing. Raises Failure (source
  // "SQLite") with the database's own message, as every member does.
  explicit EmbeddedDatabase(const std::string& path);
  ~EmbeddedDatabase() override;
  EmbeddedDatabase(const EmbeddedDatabase&) = delete;
  EmbeddedDatabase& operator=(const EmbeddedDatabase&) = delete;

  ProviderKind provider() const override { return ProviderKind::kSQLite; }
  // Parameters may be written ?1, ?2, ... as well.
  std::int64_t Execute(std::string_view sql, std::initializer_list<SqlValue> params = {}) override;
  void Query(std::string_view sql, std::initializer_list<SqlValue> params,
             const std::function<void(const SqlRow&)>& row) override;
  bool connection_lost() const override { return false; }
  PieceRead ReadPiece(const ValuePlace& place, std::uint64_t offset, std::span<char> out) override;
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
