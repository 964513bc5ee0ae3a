/*
 * Keeps short-lived records of deletes in a database table and turns them back into messages. The
 * constructor adds the table to the shared database object before either call can use it. Record
 * writes a row under a fresh code and returns the code; Message later looks that code up. Nothing
 * is held in memory between the two.
 */
#include "web/deletion_notices.h"

#include <chrono>

#include "web/random_identifier.h"

namespace kelvo::web {

namespace {

using database::SqlBytes;
using database::SqlRow;
using database::SqlText;
using database::SqlValue;

// The name is the stored file's, in the bytes it has on disk: PostgreSQL keeps it as bytes.
TableSchema Schema() {
  // Both statements must keep the same columns, since Record and Message send one SQL text
  // whichever database is in use. A table that already exists is left as it is.
  return {.name = "deletions",
          .create = {"CREATE TABLE IF NOT EXISTS deletions ("
                     " id TEXT PRIMARY KEY,"
                     " created INTEGER NOT NULL,"
                     " place TEXT NOT NULL,"
                     " name BLOB NOT NULL)",
                     "CREATE TABLE IF NOT EXISTS deletions ("
                     " id text PRIMARY KEY,"
                     " created bigint NOT NULL,"
                     " place text NOT NULL,"
                     " name bytea NOT NULL)"}};
}

// Wall-clock seconds, so that a time written by one process can be compared in another.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DeletionNotices::DeletionNotices(ServerDatabase& db) : db_(db) { db_.AddTable(Schema()); }

std::string DeletionNotices::Record(const std::string& where, const std::string& name) {
  const std::int64_t now = Now();
  std::string id = RandomIdentifier();
  db_.Run([&](ServerConnection& c) {
    c.Execute("DELETE FROM deletions WHERE created < $1", {now - kKeptSeconds});
    c.Execute(
        "INSERT INTO deletions (id, created, place, name) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (id) DO NOTHING",
        {SqlText{id}, now, SqlText{where}, SqlBytes{name}});
  });
  return id;
}

std::optional<std::string> DeletionNotices::Message(const std::string& code) {
  if (!IsRandomIdentifier(code)) {
    return std::nullopt;
  }
  return db_.Run([&](ServerConnection& c) {
    std::optional<std::string> message;
    // The bound mirrors the purge in Record: at time 1000 a row from 400 still shows, one from 399
    // does not.
    c.Query("SELECT place, name FROM deletions WHERE id = $1 AND created >= $2",
            {SqlText{code}, Now() - kKeptSeconds}, [&](const SqlRow& r) {
              message = r.Bytes(0) == "db" ? "Deleted database row " + r.Bytes(1) + "."
                                           : "Deleted " + r.Bytes(1) + ".";
            });
    return message;
  });
}

}  // namespace kelvo::web
