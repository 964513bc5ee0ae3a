/*
 * Opens the database a connection string names, lends a connection to each piece of work and makes
 * registered tables again when they have gone. Work enters through the header's Run, which calls
 * RepairBeforeUse and then Attempt; Attempt takes a Lease, wraps it in a ServerConnection and
 * turns a Failure into a Failed. Run then chooses between a second try, RepairAfter and
 * Unavailable. A table has to be registered with AddTable before work needs it, as the repairs
 * know no others. mutex_ guards the table list and the idle pool.
 */
#include "web/server_database.h"

#include <filesystem>
#include <system_error>

namespace kelvo::web {

namespace {

// PostgreSQL connections kept between requests; more are opened when more are busy.
constexpr size_t kIdleConnections = 16;
// Taken while tables are made, so that servers sharing a database do not race each other.
constexpr std::int64_t kSchemaLockKey = 0x6b656c766f;  // "kelvo"

constexpr const char* kPlainMessage =
    "The server's database cannot be used at the moment. Please try again later.";

bool HasTable(ServerConnection& c, const std::string& name) {
  return c.Integer(c.Sql({"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = $1",
                          "SELECT count(*) FROM pg_catalog.pg_tables "
                          "WHERE schemaname = current_schema() AND tablename = $1"}),
                   {database::SqlText{name}}) > 0;
}

// SQLite has no ADD COLUMN IF NOT EXISTS, so MakeTablesOn has to ask here before it adds a column.
bool HasColumn(ServerConnection& c, const std::string& table, const std::string& column) {
  return c.Integer(c.Sql({"SELECT count(*) FROM pragma_table_info($1) WHERE name = $2",
                          "SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                          "current_schema() AND table_name = $1 AND column_name = $2"}),
                   {database::SqlText{table}, database::SqlText{column}}) > 0;
}

}  // namespace

std::int64_t ServerConnection::Execute(const std::string& sql,
                                       std::initializer_list<database::SqlValue> params) {
  // Set before the call, so that a throw leaves last_ naming the statement that was running.
  last_ = sql;
  return db_.Execute(sql, params);
}

void ServerConnection::Query(const std::string& sql,
                             std::initializer_list<database::SqlValue> params,
                             const std::function<void(const database::SqlRow&)>& row) {
  last_ = sql;
  db_.Query(sql, params, row);
}

database::PieceRead ServerConnection::ReadPiece(const database::ValuePlace& place,
                                                std::uint64_t offset, std::span<char> out) {
  last_ = "(reading a piece of " + place.table + "." + place.column + ")";
  return db_.ReadPiece(place, offset, out);
}

std::int64_t ServerConnection::Integer(const std::string& sql,
                                       std::initializer_list<database::SqlValue> params) {
  std::int64_t value = 0;
  bool first = true;
  Query(sql, params, [&](const database::SqlRow& r) {
    // The callback cannot end the query early, so later records still arrive and are passed over.
    if (first) {
      value = r.Integer(0);
    }
    first = false;
  });
  return value;
}

ServerDatabase::ServerDatabase(const std::string& connection, LogFunction log)
    : log_(std::move(log)) {
  // An "=" anywhere makes the text a connection string, so a path that contains one must be
  // written out as Data Source=...
  if (connection.find('=') == std::string::npos) {
    // A path alone names a SQLite file; a ";" in it needs quotes in a connection string.
    const bool quote =
        connection.find(';') != std::string::npos ||
        (!connection.empty() && (connection.front() == ' ' || connection.back() == ' '));
    // For example, a;b.db becomes Provider=SQLite;Data Source="a;b.db", while data.db goes in
    // without quotes.
    connection_string_ =
        FromUtf8("Provider=SQLite;Data Source=" + (quote ? "\"" + connection + "\"" : connection));
  } else {
    connection_string_ = FromUtf8(connection);
  }
  settings_ = database::ParseConnectionString(connection_string_);
  shown_ = postgres() ? ToUtf8(database::MaskConnectionString(connection_string_))
                      : settings_.data_source;
}

void ServerDatabase::AddTable(TableSchema schema) {
  std::lock_guard lock(mutex_);
  tables_.push_back(std::move(schema));
}

std::unique_ptr<database::HostDatabase> ServerDatabase::Open() {
  return database::OpenHostDatabase(settings_);
}

ServerDatabase::Lease::Lease(ServerDatabase& owner) : owner_(owner) {
  if (owner_.postgres()) {
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.idle_.empty()) {
      db_ = std::move(owner_.idle_.back());
      owner_.idle_.pop_back();
    }
  }
  // Reached without a connection for SQLite and when the pool is empty. The lock is already
  // released, so a slow connect does not hold up other threads.
  if (!db_) {
    db_ = owner_.Open();
  }
}

ServerDatabase::Lease::~Lease() {
  if (!owner_.postgres()) {
    return;
  }
  std::lock_guard lock(owner_.mutex_);
  // Keep is called only after the work has returned. Without it the pool is emptied, and this
  // connection closes with the lease instead of going back.
  if (!keep_) {
    owner_.idle_.clear();
  } else if (owner_.idle_.size() < kIdleConnections) {
    owner_.idle_.push_back(std::move(db_));
  }
}

void ServerDatabase::MakeTablesOn(ServerConnection& c) {
  std::vector<TableSchema> tables;
  {
    // Copied so that mutex_ is not held while statements run; every PostgreSQL lease needs that
    // mutex.
    std::lock_guard lock(mutex_);
    tables = tables_;
  }
  if (!c.postgres()) {
    // Readers go on while a writer writes; the mode stays with the file.
    c.Query("PRAGMA journal_mode=WAL", {}, [](const database::SqlRow&) {});
  }
  // The journal mode is set before this call because SQLite cannot switch to WAL inside a
  // transaction.
  c.Exclusive(kSchemaLockKey, [&] {
    for (const auto& t : tables) {
      c.Execute(c.Sql(t.create));
      // A table just created has every column already, so this adds something only to an older
      // table that IF NOT EXISTS left as it was.
      for (const auto& column : t.added) {
        if (!HasColumn(c, t.name, column.name)) {
          c.Execute(c.Sql(column.add));
        }
      }
      for (const auto& index : t.indexes) {
        c.Execute(c.Sql(index));
      }
    }
  });
}

void ServerConnection::Exclusive(std::int64_t key, const std::function<void()>& work) {
  if (postgres()) {
    Execute("BEGIN");
    // Waits until the other holder's transaction ends. COMMIT or ROLLBACK releases the lock, so
    // there is no unlock statement.
    Execute("SELECT pg_advisory_xact_lock($1)", {key});
  } else {
    // IMMEDIATE takes the write lock at once. A plain BEGIN would let two connections both find a
    // column missing before either adds it.
    Execute("BEGIN IMMEDIATE");
  }
  try {
    work();
    Execute("COMMIT");
  } catch (const Failure&) {
    // A failed ROLLBACK is dropped so that the caller gets the failure that came first.
    try {
      Execute("ROLLBACK");
    } catch (const Failure&) {
    }
    throw;
  }
}

void ServerDatabase::MakeTables() {
  Run([&](ServerConnection& c) { MakeTablesOn(c); });
}

bool ServerDatabase::RepairBeforeUse() {
  if (postgres()) {
    return false;
  }
  // One thread makes the file and its tables while the others wait: they would otherwise
  // meet a file without its tables, or each other's locks, and fail their first requests.
  std::lock_guard lock(making_mutex_);
  std::error_code ec;
  // An absent file leaves ec clear. If the question itself fails, the file counts as present and
  // the work goes on to meet the real error.
  if (std::filesystem::exists(settings_.data_source, ec) || ec) {
    return false;
  }
  // A first start makes its file without a word; a file that served and went is news.
  if (used_) {
    log_("the database file " + settings_.data_source + " has gone: making it again");
  }
  try {
    // Attempt and not Run: Run would come back into this method and lock making_mutex_ a second
    // time on the same thread.
    Attempt([&](ServerConnection& c) { MakeTablesOn(c); });
  } catch (const Failed& failed) {
    throw Unavailable(failed);
  }
  return true;
}

bool ServerDatabase::RepairAfter() {
  std::vector<std::string> names;
  {
    std::lock_guard lock(mutex_);
    for (const auto& t : tables_) {
      names.push_back(t.name);
    }
  }
  try {
    std::string missing;
    Attempt([&](ServerConnection& c) {
      for (const auto& name : names) {
        if (!HasTable(c, name)) {
          missing += (missing.empty() ? "" : ", ") + name;
        }
      }
    });
    // With every table in place the failure had another cause, and Run reports it instead of
    // trying again.
    if (missing.empty()) {
      return false;
    }
    log_("the table " + missing + " has gone from the database " + shown_ + ": making it again");
    // Several threads may get here for the same loss; Exclusive puts them in line, and the later
    // ones find the tables made.
    Attempt([&](ServerConnection& c) { MakeTablesOn(c); });
    return true;
  } catch (const Failed&) {
    return false;
  }
}

// Returns the exception for the caller to throw. The details go to the log alone.
StoreUnavailable ServerDatabase::Unavailable(const Failed& failed) {
  log_("the server's database " + shown_ + " failed: " + ToUtf8(failed.description) +
       " (statement: " + failed.statement + ")");
  return StoreUnavailable(kPlainMessage);
}

}  // namespace kelvo::web
