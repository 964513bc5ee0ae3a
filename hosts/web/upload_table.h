// UploadTable: the server's own table for uploads kept in the database (SQLite). The page
// inserts an empty row before the upload and points BLOBSQL at it; the component's BLOB
// store writes the file's bytes into that row. Afterwards the page either records the
// stored name on the row or, when nothing arrived, deletes the row again, so no empty
// rows are left behind. Thread rules: every call opens its own connection, so one table
// object may be used from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/listing_order.h"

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
  // Opens (creating when missing) the database file and its table. Every member raises
  // Failure with the database's message when the database refuses.
  explicit UploadTable(std::string path);

  const std::string& path() const { return path_; }
  // The connection string and query a page gives the component for row `id`.
  std::string ConnectionString() const;
  static std::string SelectRowSql(std::int64_t id);
  static constexpr const char* kFieldName = "data";

  std::int64_t InsertEmptyRow();
  // Records the stored names when the row received data and `keep` is true; deletes the
  // row otherwise (nothing arrived, or the upload failed and its files are taken back).
  // Answers true when the row stays.
  bool Finish(std::int64_t id, bool keep, const std::string& form_name,
              const std::string& file_name);
  std::vector<UploadRow> List();
  // The first `count` rows holding data in `order` (time is the row's id: rows are made in
  // the order uploads start), and how many such rows there are.
  RowListing List(const ListingOrder& order, std::size_t count);
  // Deletes row `id`; answers whether there was one.
  bool Remove(std::int64_t id);
  // The row's data, or nullopt when there is no such row or it holds no data.
  std::optional<std::string> Data(std::int64_t id, UploadRow* row = nullptr);

 private:
  std::string path_;
};

}  // namespace kelvo::web
