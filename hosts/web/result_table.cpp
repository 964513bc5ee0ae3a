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
    " page TEXT NOT NULL)";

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
}

std::string ResultTable::Keep(const std::string& html) {
  EmbeddedDatabase db(path_);
  const std::int64_t now = Now();
  db.Execute("DELETE FROM results WHERE created < ?1", {now - kKeptSeconds});
  std::string id = RandomIdentifier();
  db.Execute("INSERT INTO results (id, created, page) VALUES (?1, ?2, ?3)",
             {SqlText{id}, now, SqlText{html}});
  return id;
}

std::optional<std::string> ResultTable::Find(const std::string& id) {
  if (!IsIdentifier(id)) {
    return std::nullopt;
  }
  EmbeddedDatabase db(path_);
  std::optional<std::string> page;
  db.Query("SELECT page FROM results WHERE id = ?1 AND created >= ?2",
           {SqlText{id}, Now() - kKeptSeconds}, [&](const SqlRow& r) { page = r.Bytes(0); });
  return page;
}

bool ResultTable::IsIdentifier(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace kelvo::web
