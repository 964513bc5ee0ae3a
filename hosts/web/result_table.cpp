#include "web/result_table.h"

#include <chrono>
#include <random>

namespace kelvo::web {

namespace {

using database::SqlBytes;
using database::SqlRow;
using database::SqlText;
using database::SqlValue;

// The page and the report are the bytes the server wrote, which carry the request's names
// as they came: PostgreSQL keeps them as bytes.
TableSchema Schema() {
  return {.name = "results",
          .create = {"CREATE TABLE IF NOT EXISTS results ("
                     " id TEXT PRIMARY KEY,"
                     " created INTEGER NOT NULL,"
                     " page TEXT NOT NULL,"
                     " report TEXT NOT NULL)",
                     "CREATE TABLE IF NOT EXISTS results ("
                     " id text PRIMARY KEY,"
                     " created bigint NOT NULL,"
                     " page bytea NOT NULL,"
                     " report bytea NOT NULL)"},
          // A table made before results kept their report gets the column.
          .added = {{.name = "report",
                     .add = {"ALTER TABLE results ADD COLUMN report TEXT NOT NULL DEFAULT ''",
                             "ALTER TABLE results ADD COLUMN report bytea NOT NULL DEFAULT ''"}}}};
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// 128 bits from the system's source of randomness.
std::string RandomIdentifier() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int k = 0; k < 8; ++k) {
      id += kHex[word & 0xF];
      word >>= 4;
    }
  }
  return id;
}

SqlValue Stored(const ServerConnection& c, const std::string& bytes) {
  return c.postgres() ? SqlValue(SqlBytes{bytes}) : SqlValue(SqlText{bytes});
}

}  // namespace

ResultTable::ResultTable(ServerDatabase& db) : db_(db) { db_.AddTable(Schema()); }

std::string ResultTable::Keep(const Result& result) {
  const std::int64_t now = Now();
  std::string id = RandomIdentifier();
  db_.Run([&](ServerConnection& c) {
    c.Execute("DELETE FROM results WHERE created < $1", {now - kKeptSeconds});
    c.Execute("INSERT INTO results (id, created, page, report) VALUES ($1, $2, $3, $4)",
              {SqlText{id}, now, Stored(c, result.html), Stored(c, result.json)});
  });
  return id;
}

std::optional<ResultTable::Result> ResultTable::Find(const std::string& id) {
  if (!IsIdentifier(id)) {
    return std::nullopt;
  }
  return db_.Run([&](ServerConnection& c) {
    std::optional<Result> found;
    c.Query("SELECT page, report FROM results WHERE id = $1 AND created >= $2",
            {SqlText{id}, Now() - kKeptSeconds}, [&](const SqlRow& r) {
              found = Result{r.Bytes(0), r.Bytes(1)};
            });
    return found;
  });
}

bool ResultTable::IsIdentifier(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace kelvo::web
