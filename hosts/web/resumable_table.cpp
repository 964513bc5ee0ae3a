/*
 * Keeps one database row per resumable upload. Insert adds it as open, SetOffset records how far
 * it has come, MarkDone closes it with its outcome and stored name, and Remove deletes it;
 * Expired, Whole and WorkingFiles only read. The work is done in callbacks given to
 * ServerDatabase::Run, which may run again after a lost connection, so results are built inside
 * the callback and the updates set fixed values rather than adding to old ones.
 */
#include "web/resumable_table.h"

namespace kelvo::web {

namespace {

using database::SqlBytes;
using database::SqlRow;
using database::SqlText;

// The lock that creations take turns under ("kelvo-tus").
constexpr std::int64_t kCreationLockKey = 0x6b656c766f747573;

// The order is a contract: RowOf reads the columns by position, and Insert lists its values in the
// same order. A new column must be added in all three places and in both CREATE statements.
constexpr const char* kColumns =
    "id, length, upload_offset, metadata, client, working_file, query, expires, done, outcome,"
    " stored_name";

// The stored name is the file's name in the bytes it has on disk: PostgreSQL keeps it as
// bytes; the other texts are the server's own ASCII (the metadata is base64).
TableSchema Schema() {
  // Each pair of statements holds the SQLite form first and the PostgreSQL form second. The index
  // on client and done serves the per-client count in Insert.
  return {.name = "resumable_uploads",
          .create = {"CREATE TABLE IF NOT EXISTS resumable_uploads ("
                     " id TEXT PRIMARY KEY,"
                     " length INTEGER NOT NULL,"
                     " upload_offset INTEGER NOT NULL,"
                     " metadata TEXT NOT NULL,"
                     " client TEXT NOT NULL,"
                     " working_file TEXT NOT NULL,"
                     " query TEXT NOT NULL,"
                     " expires INTEGER NOT NULL,"
                     " done INTEGER NOT NULL,"
                     " outcome TEXT NOT NULL,"
                     " stored_name BLOB NOT NULL)",
                     "CREATE TABLE IF NOT EXISTS resumable_uploads ("
                     " id text PRIMARY KEY,"
                     " length bigint NOT NULL,"
                     " upload_offset bigint NOT NULL,"
                     " metadata text NOT NULL,"
                     " client text NOT NULL,"
                     " working_file text NOT NULL,"
                     " query text NOT NULL,"
                     " expires bigint NOT NULL,"
                     " done integer NOT NULL,"
                     " outcome text NOT NULL,"
                     " stored_name bytea NOT NULL)"},
          .indexes = {{"CREATE INDEX IF NOT EXISTS resumable_uploads_client"
                       " ON resumable_uploads (client, done)",
                       "CREATE INDEX IF NOT EXISTS resumable_uploads_client"
                       " ON resumable_uploads (client, done)"}}};
}

// The numbers are positions in kColumns, so this fits only a query that selects exactly that list.
ResumableRow RowOf(const SqlRow& r) {
  return {.id = r.Bytes(0),
          .length = r.Integer(1),
          .offset = r.Integer(2),
          .metadata = r.Bytes(3),
          .client = r.Bytes(4),
          .working_file = r.Bytes(5),
          .query = r.Bytes(6),
          .expires = r.Integer(7),
          .done = r.Integer(8) != 0,
          .outcome = r.Bytes(9),
          .stored_name = r.Bytes(10)};
}

}  // namespace

ResumableTable::ResumableTable(ServerDatabase& db) : db_(db) { db_.AddTable(Schema()); }

ResumableTable::Insertion ResumableTable::Insert(const ResumableRow& row, std::size_t per_client,
                                                 std::size_t total, std::int64_t now) {
  return db_.Run([&](ServerConnection& c) {
    // Set inside the callback, so that a rerun starts from kInserted and not from an earlier run's
    // answer.
    Insertion result = Insertion::kInserted;
    // The counts and the insert in one transaction under one lock: uploads created at once,
    // on this server or another sharing the database, cannot pass the limits together.
    c.Exclusive(kCreationLockKey, [&] {
      // Open means unfinished and not yet expired. A row whose expiry equals `now` no longer
      // counts here, and Expired already lists it, so the two conditions must stay opposites.
      const std::string open =
          "SELECT count(*) FROM resumable_uploads WHERE done = 0 AND expires > $1";
      // The count is taken before the new row exists, hence `>=`: with a limit of 16, the
      // sixteenth upload passes and the seventeenth is refused. The client's own limit is tested
      // first, so it is the answer when both are reached.
      if (c.Integer(open + " AND client = $2", {now, SqlText{row.client}}) >=
          static_cast<std::int64_t>(per_client)) {
        result = Insertion::kTooManyFromClient;
      } else if (c.Integer(open, {now}) >= static_cast<std::int64_t>(total)) {
        result = Insertion::kTooManyInAll;
      } else {
        // The key is random and new: a rerun after a lost connection finds its own row.
        c.Execute(
            std::string("INSERT INTO resumable_uploads (") + kColumns +
                ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0, '', $9)"
                " ON CONFLICT (id) DO NOTHING",
            {SqlText{row.id}, row.length, row.offset, SqlText{row.metadata}, SqlText{row.client},
             SqlText{row.working_file}, SqlText{row.query}, row.expires, SqlBytes{""}});
      }
    });
    return result;
  });
}

// `where` is pasted into the statement, so it must be fixed text from this class, never request
// data. It has to use $1, the one value bound here.
std::vector<ResumableRow> ResumableTable::Select(const std::string& where, std::int64_t value) {
  return db_.Run([&](ServerConnection& c) {
    // Declared inside the callback, so that a rerun does not list the rows twice.
    std::vector<ResumableRow> rows;
    c.Query(std::string("SELECT ") + kColumns + " FROM resumable_uploads WHERE " + where, {value},
            [&](const SqlRow& r) { rows.push_back(RowOf(r)); });
    return rows;
  });
}

std::optional<ResumableRow> ResumableTable::Find(const std::string& id) {
  return db_.Run([&](ServerConnection& c) {
    std::optional<ResumableRow> row;
    c.Query(std::string("SELECT ") + kColumns + " FROM resumable_uploads WHERE id = $1",
            {SqlText{id}}, [&](const SqlRow& r) { row = RowOf(r); });
    return row;
  });
}

// Progress also moves the expiry, in the same statement, so a row never has the new offset with
// the old deadline. An unknown id changes nothing and is not reported.
void ResumableTable::SetOffset(const std::string& id, std::int64_t offset, std::int64_t expires) {
  db_.Run([&](ServerConnection& c) {
    c.Execute("UPDATE resumable_uploads SET upload_offset = $1, expires = $2 WHERE id = $3",
              {offset, expires, SqlText{id}});
  });
}

void ResumableTable::MarkDone(const std::string& id, const std::string& outcome,
                              const std::string& stored_name, std::int64_t expires) {
  db_.Run([&](ServerConnection& c) {
    // Setting the offset to the length and done to 1 together takes the row out of Whole and out
    // of the counts in Insert. The row itself stays until it is removed, with a new expiry.
    c.Execute(
        "UPDATE resumable_uploads SET done = 1, upload_offset = length, outcome = $1,"
        " stored_name = $2, expires = $3 WHERE id = $4",
        {SqlText{outcome}, SqlBytes{stored_name}, expires, SqlText{id}});
  });
}

bool ResumableTable::Remove(const std::string& id) {
  return db_.Run([&](ServerConnection& c) {
    // True only when a row was deleted, so a second call for the same id answers false.
    return c.Execute("DELETE FROM resumable_uploads WHERE id = $1", {SqlText{id}}) > 0;
  });
}

std::vector<ResumableRow> ResumableTable::Expired(std::int64_t now) {
  // Finished and unfinished uploads alike, since done is not tested.
  return Select("expires <= $1", now);
}

std::vector<ResumableRow> ResumableTable::Whole() {
  // These uploads have all their bytes but were not marked done. The condition "$1 = 1" is true
  // for the 1 passed in; it is there because Select binds one value. An open row of length 0
  // matches at once.
  return Select("done = 0 AND upload_offset = length AND $1 = 1", 1);
}

std::set<std::string> ResumableTable::WorkingFiles() {
  // Takes the names from every row, done and expired ones included, so a file counts as in use
  // until its row is removed.
  return db_.Run([&](ServerConnection& c) {
    std::set<std::string> names;
    c.Query("SELECT working_file FROM resumable_uploads", {},
            [&](const SqlRow& r) { names.insert(r.Bytes(0)); });
    return names;
  });
}

}  // namespace kelvo::web
