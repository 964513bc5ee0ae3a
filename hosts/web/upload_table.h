// UploadTable: the server's own table for uploads kept in the database. The page inserts a
// pending row before the upload and points BLOBSQL at it; the component's BLOB store writes
// the file's bytes into that row. Afterwards the page either records the stored names on
// the row and marks it done or, when nothing arrived, deletes the row again, so no empty
// rows are left behind. A row still pending long after its upload began belongs to an
// upload that never ended (its server was killed): RemoveStale takes such rows away, and
// since a live upload's row is young, servers sharing the table never take each other's.
// Only rows that are done are listed or served.
// Thread rules: every call has its own connection, so one table object may be used from
// several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "web/listing_order.h"
#include "web/server_database.h"

namespace kelvo::web {

struct UploadRow {
  std::int64_t id = 0;
  std::string created;    // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string form_name;  // the request's bytes, as the browser sent them
  std::string file_name;
  std::int64_t size = -1;  // -1 while no data is in the row
};

struct RowListing {
  std::vector<UploadRow> rows;
  std::int64_t total = 0;
};

class UploadTable {
 public:
  static constexpr const char* kName = "uploads";
  static constexpr const char* kFieldName = "data";

  // Registers the table with `db`, which must outlive it. Every member throws
  // StoreUnavailable when the database cannot be used.
  explicit UploadTable(ServerDatabase& db);

  ServerDatabase& database() { return db_; }
  // The connection string and query a page gives the component for row `id`.
  const Text& ConnectionString() const { return db_.connection_string(); }
  static std::string SelectRowSql(std::int64_t id);

  std::int64_t InsertPendingRow();
  // Records the stored names and marks the row done when it received data and `keep` is
  // true; deletes the row otherwise (nothing arrived, or the upload failed and its files
  // are taken back). Answers true when the row stays.
  bool Finish(std::int64_t id, bool keep, const std::string& form_name,
              const std::string& file_name);
  // The rows that are done, oldest first.
  std::vector<UploadRow> List();
  // The first `count` rows that are done in `order` (time is the row's id: rows are made in
  // the order uploads start), and how many such rows there are.
  RowListing List(const ListingOrder& order, std::size_t count);
  // Deletes row `id`; answers whether there was one.
  bool Remove(std::int64_t id);
  // The row's data, or nullopt when there is no such row done or it holds no data. Holds
  // the whole value: for tests and small rows; downloads read it with ReadPiece.
  std::optional<std::string> Data(std::int64_t id, UploadRow* row = nullptr);
  // The row `id` that is done and holds data (its size the data's length in bytes), or
  // nullopt; reads none of the data.
  std::optional<UploadRow> Find(std::int64_t id);
  // Up to `out.size()` bytes of row `id`'s data from `offset` on, read from the database
  // without the rest of it; 0 past its end.
  size_t ReadPiece(std::int64_t id, std::uint64_t offset, std::span<char> out);
  // Deletes the rows pending for longer than `age`; answers how many went.
  std::int64_t RemoveStale(std::chrono::seconds age);

 private:
  ServerDatabase& db_;
};

}  // namespace kelvo::web
