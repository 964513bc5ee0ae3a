#include "web/result_table.h"

#include <chrono>
#include <random>

#include "platform/database/embedded_database.h"

namespace kelvo::web {

namespace {

using database::EmbeddedDatabase;
using database::SqlRow;
using database::SqlText;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS results ("
    " id TEXT PRIMARY KEY,"
    " created INTEGER NOT NULL,"
    " page TEXT NOT NULL,"
    " report TEXT NOT NULL)";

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

}  // namespace

ResultTable::ResultTable(std::string path) : path_(std::move(path)) {
  EmbeddedDatabase db(path_);
  db.UseWriteAheadLog();
  db.Execute(kSchema);
  // A table made before results kept their report gets the column.
  bool has_report = false;
  db.Query("SELECT name FROM pragma_table_info('results')", {},
           [&](const SqlRow& r) { has_report = has_report || r.Bytes(0) == "report"; });
  if (!has_report) {
    db.Execute("ALTER TABLE results ADD COLUMN report TEXT NOT NULL DEFAULT ''");
  }
}

std::string ResultTable::Keep(const Result& result) {
  EmbeddedDatabase db(path_);
  const std::int64_t now = Now();
  db.Execute("DELETE FROM results WHERE created < ?1", {now - kKeptSeconds});
  std::string id = RandomIdentifier();
  db.Execute("INSERT INTO results (id, created, page, report) VALUES (?1, ?2, ?3, ?4)",
             {SqlText{id}, now, SqlText{result.html}, SqlText{result.json}});
  return id;
}

std::optional<ResultTable::Result> ResultTable::Find(const std::string& id) {
  if (!IsIdentifier(id)) {
    return std::nullopt;
  }
  EmbeddedDatabase db(path_);
  std::optional<Result> found;
  db.Query("SELECT page, report FROM results WHERE id = ?1 AND created >= ?2",
           {SqlText{id}, Now() - kKeptSeconds}, [&](const SqlRow& r) {
             found = Result{r.Bytes(0), r.Bytes(1)};
           });
  return found;
}

bool ResultTable::IsIdentifier(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace kelvo::web
