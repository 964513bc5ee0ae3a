// ResumableTable: the server's own table of resumable uploads, one row each from its
// creation until it expires: how long the file is, how much of it has arrived, its metadata,
// the client that made it, the working file in the upload directory that holds its bytes,
// and, once it is whole and stored, what became of it. The row lives in the server's
// database, so a restarted server resumes where the last one stopped.
// Thread rules: every call has its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "web/server_database.h"

namespace kelvo::web {

struct ResumableRow {
  std::string id{};            // RandomIdentifier()
  std::int64_t length = 0;     // Upload-Length
  std::int64_t offset = 0;     // the bytes that have arrived, from the start
  std::string metadata{};      // the Upload-Metadata header, as the server writes it
  std::string client{};        // the address that made it
  std::string working_file{};  // the working file's name in the upload directory
  std::string query{};         // the creation's raw query (the stored-name pairs)
  std::int64_t expires = 0;    // seconds since 1970
  bool done = false;           // stored (or refused) once whole
  std::string outcome{};       // once done: the part-outcome word
  std::string stored_name{};   // once stored: the name in the upload directory (bytes)
};

class ResumableTable {
 public:
  // Registers the table with `db`, which must outlive it. Members throw StoreUnavailable.
  explicit ResumableTable(ServerDatabase& db);

  // What Insert found in the way.
  enum class Insertion { kInserted, kTooManyFromClient, kTooManyInAll };
  // Inserts `row` unless its client already has `per_client` unfinished uploads that have
  // not expired at `now`, or there are `total` of them in all.
  Insertion Insert(const ResumableRow& row, std::size_t per_client, std::size_t total,
                   std::int64_t now);
  std::optional<ResumableRow> Find(const std::string& id);
  // The bytes that have arrived, and the new end of the row's life.
  void SetOffset(const std::string& id, std::int64_t offset, std::int64_t expires);
  void MarkDone(const std::string& id, const std::string& outcome, const std::string& stored_name,
                std::int64_t expires);
  // Answers whether there was such a row.
  bool Remove(const std::string& id);
  // The rows whose life ended before `now`.
  std::vector<ResumableRow> Expired(std::int64_t now);
  // The unfinished rows whose bytes have all arrived (a server stopped before it stored them).
  std::vector<ResumableRow> Whole();
  // The working files the rows name.
  std::set<std::string> WorkingFiles();

 private:
  std::vector<ResumableRow> Select(const std::string& where, std::int64_t value);
  ServerDatabase& db_;
};

}  // namespace kelvo::web
