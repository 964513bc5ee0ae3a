/*
 * Keeps uploads as rows of one SQLite table. Calls that touch the database open a connection of
 * their own, so they share only the path. An upload's row is inserted with NULL data, filled
 * through the query from SelectRowSql, then settled by Finish under the same id. Whether data is
 * NULL is the only mark of state: both listings and Data pass over rows without it.
 */
#include "web/upload_table.h"

#include "platform/database/embedded_database.h"

namespace kelvo::web {

namespace {

using database::EmbeddedDatabase;
using database::SqlRow;
using database::SqlText;

// AUTOINCREMENT keeps a deleted row's id from being given out again, so an old id cannot come to
// name a newer upload.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS uploads ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " created TEXT NOT NULL DEFAULT (datetime('now')),"
    " form_name TEXT,"
    " file_name TEXT,"
    " data BLOB)";

}  // namespace

UploadTable::UploadTable(std::string path) : path_(std::move(path)) {
  EmbeddedDatabase db(path_);
  // The database file remembers this mode, so the later connections get it too; readers can then
  // go on while another connection writes.
  db.UseWriteAheadLog();
  db.Execute(kSchema);
}

std::string UploadTable::ConnectionString() const {
  // A ";" would end the value: such a path goes in quotes.
  bool quote = path_.find(';') != std::string::npos || path_.front() == ' ' || path_.back() == ' ';
  // For example, the path "/srv/a;b.db" gives Data Source="/srv/a;b.db", quotes included.
  return "Provider=SQLite;Data Source=" + (quote ? "\"" + path_ + "\"" : path_);
}

std::string UploadTable::SelectRowSql(std::int64_t id) {
  return "SELECT id, data FROM uploads WHERE id = " + std::to_string(id);
}

std::int64_t UploadTable::InsertEmptyRow() {
  EmbeddedDatabase db(path_);
  db.Execute("INSERT INTO uploads (data) VALUES (NULL)");
  // SQLite keeps the last id per connection, so it must be read from the one that inserted.
  return db.LastInsertId();
}

bool UploadTable::Finish(std::int64_t id, bool keep, const std::string& form_name,
                         const std::string& file_name) {
  EmbeddedDatabase db(path_);
  if (!keep) {
    db.Execute("DELETE FROM uploads WHERE id = ?1", {id});
    return false;
  }
  // The condition tests for data and records the names in one statement; no row changed means that
  // none arrived. A zero-length blob is not NULL and keeps its row.
  if (db.Execute(
          "UPDATE uploads SET form_name = ?1, file_name = ?2 WHERE id = ?3 AND data IS NOT NULL",
          {SqlText{form_name}, SqlText{file_name}, id}) > 0) {
    return true;
  }
  db.Execute("DELETE FROM uploads WHERE id = ?1 AND data IS NULL", {id});
  return false;
}

std::vector<UploadRow> UploadTable::List() {
  EmbeddedDatabase db(path_);
  std::vector<UploadRow> rows;
  db.Query(
      "SELECT id, created, form_name, file_name, length(data) FROM uploads "
      "WHERE data IS NOT NULL ORDER BY id",
      {}, [&](const SqlRow& r) {
        rows.push_back({.id = r.Integer(0),
                        .created = r.Bytes(1),
                        .form_name = r.Bytes(2),
                        .file_name = r.Bytes(3),
                        .size = r.Integer(4)});
      });
  return rows;
}

RowListing UploadTable::List(const ListingOrder& order, std::size_t count) {
  EmbeddedDatabase db(path_);
  RowListing out;
  db.Query("SELECT count(*) FROM uploads WHERE data IS NOT NULL", {},
           [&](const SqlRow& r) { out.total = r.Integer(0); });
  const char* key = order.key == ListingOrder::Key::kName   ? "file_name"
                    : order.key == ListingOrder::Key::kSize ? "length(data)"
                                                            : "id";
  // The id follows the same direction and settles ties: by size, descending, the order is
  // "length(data) DESC, id DESC".
  const char* dir = order.descending ? " DESC" : " ASC";
  // Built from the two fixed choices above only: nothing of the request reaches the SQL.
  const std::string sql = std::string(
                              "SELECT id, created, form_name, file_name, length(data) FROM uploads "
                              "WHERE data IS NOT NULL ORDER BY ") +
                          key + dir + ", id" + dir + " LIMIT ?1";
  // Capped because a larger count would turn negative, which SQLite reads as no limit.
  db.Query(sql, {static_cast<std::int64_t>(std::min<std::size_t>(count, INT64_MAX))},
           [&](const SqlRow& r) {
             out.rows.push_back({.id = r.Integer(0),
                                 .created = r.Bytes(1),
                                 .form_name = r.Bytes(2),
                                 .file_name = r.Bytes(3),
                                 .size = r.Integer(4)});
           });
  return out;
}

bool UploadTable::Remove(std::int64_t id) {
  EmbeddedDatabase db(path_);
  return db.Execute("DELETE FROM uploads WHERE id = ?1", {id}) > 0;
}

std::optional<std::string> UploadTable::Data(std::int64_t id, UploadRow* row) {
  EmbeddedDatabase db(path_);
  std::optional<std::string> data;
  db.Query("SELECT created, form_name, file_name, data FROM uploads WHERE id = ?1", {id},
           [&](const SqlRow& r) {
             // Leaves both the result and `row` untouched; an empty blob instead gives an empty
             // string, not nullopt.
             if (r.IsNull(3)) {
               return;
             }
             if (row) {
               *row = {.id = id,
                       .created = r.Bytes(0),
                       .form_name = r.Bytes(1),
                       .file_name = r.Bytes(2),
                       .size = r.Size(3)};
             }
             data = r.Bytes(3);
           });
  return data;
}

}  // namespace kelvo::web
