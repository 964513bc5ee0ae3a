#include "web/result_table.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "web/random_identifier.h"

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

// As bytes on both databases: SQLite then knows a value's length without reading it.
SqlValue Stored(const ServerConnection&, const std::string& bytes) { return SqlBytes{bytes}; }

}  // namespace

ResultTable::ResultTable(ServerDatabase& db) : db_(db) { db_.AddTable(Schema()); }

std::optional<std::string> ResultTable::Keep(const Result& result, std::uint64_t all_max) {
  const std::int64_t now = Now();
  const auto size = static_cast<std::int64_t>(result.html.size() + result.json.size());
  const auto limit = static_cast<std::int64_t>(std::min<std::uint64_t>(all_max, INT64_MAX / 2));
  if (size > limit) {
    return std::nullopt;
  }
  std::string id = RandomIdentifier();
  const bool kept = db_.Run([&](ServerConnection& c) {
    c.Execute("DELETE FROM results WHERE created < $1", {now - kKeptSeconds});
    // Safe to run twice: a second run after a lost connection finds the row there. The
    // limit is checked in the statement, so servers sharing the table hold to it too
    // (a few writing at the same moment may pass it by one result each).
    return c.Execute(
               "INSERT INTO results (id, created, page, report) SELECT $1, $2, $3, $4 "
               "WHERE (SELECT coalesce(sum(length(page) + length(report)), 0) FROM results) "
               "+ $5 <= $6 ON CONFLICT (id) DO NOTHING",
               {SqlText{id}, now, Stored(c, result.html), Stored(c, result.json), size, limit}) >
               0 ||
           c.Integer("SELECT count(*) FROM results WHERE id = $1", {SqlText{id}}) > 0;
  });
  if (!kept) {
    return std::nullopt;
  }
  return id;
}

std::int64_t ResultTable::HeldBytes() {
  return db_.Run([](ServerConnection& c) {
    return c.Integer("SELECT coalesce(sum(length(page) + length(report)), 0) FROM results", {});
  });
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

bool ResultTable::IsIdentifier(const std::string& id) { return IsRandomIdentifier(id); }

}  // namespace kelvo::web
