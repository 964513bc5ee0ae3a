// ServerDatabase: the database the server keeps its own tables in: a SQLite file in the
// data directory by default, or the database that `--database` names (a SQLite file, or a
// PostgreSQL database that several servers share). Each table registers its schema here.
//
// When a statement fails because the database file or one of the tables has gone, the
// tables are made again (the log says so) and the work runs once more; so it does when the
// database server ended the connection the work ran on. Any other failure is logged with
// the statement and the database's message (passwords masked) and raised as
// StoreUnavailable, whose text is a plain message for the person at the other end.
//
// Thread rules: Run may be called from several threads at once; each call has a connection
// of its own (PostgreSQL connections are kept for the next call, SQLite files are opened
// anew so that a file put in place of a removed one is the one used).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/text.h"
#include "platform/database/host_database.h"

namespace kelvo::web {

// The server's database cannot be used; what() is a message for the person.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using LogFunction = std::function<void(const std::string&)>;

// One statement in each database's words.
struct DialectSql {
  std::string sqlite;
  std::string postgresql;
};

struct TableSchema {
  std::string name;
  DialectSql create;  // CREATE TABLE IF NOT EXISTS with every column
  // Columns added after the table's first version: added to an older table when missing.
  struct Column {
    std::string name;
    DialectSql add;  // ALTER TABLE ... ADD COLUMN ...
  };
  std::vector<Column> added = {};
  std::vector<DialectSql> indexes = {};  // CREATE INDEX IF NOT EXISTS ..., made after the columns
};

// One connection lent to a piece of work; remembers the statement it runs, for the log.
class ServerConnection {
 public:
  explicit ServerConnection(database::HostDatabase& db) : db_(db) {}
  bool postgres() const { return db_.provider() == database::ProviderKind::kPostgreSQL; }
  // The statement for this database.
  const std::string& Sql(const DialectSql& sql) const {
    return postgres() ? sql.postgresql : sql.sqlite;
  }
  std::int64_t Execute(const std::string& sql,
                       std::initializer_list<database::SqlValue> params = {});
  void Query(const std::string& sql, std::initializer_list<database::SqlValue> params,
             const std::function<void(const database::SqlRow&)>& row);
  // A piece of one large value, read without the rest of it (HostDatabase::ReadPiece).
  database::PieceRead ReadPiece(const database::ValuePlace& place, std::uint64_t offset,
                                std::span<char> out);
  // The first column of the first record as an integer (0 when there is none).
  std::int64_t Integer(const std::string& sql, std::initializer_list<database::SqlValue> params);
  const std::string& last_statement() const { return last_; }
  // Runs `work` in one transaction that holds the lock `key` (PostgreSQL: an advisory lock
  // for the transaction; SQLite: the file's write lock), so that no other connection, of
  // this server or of another on the same database, runs such work at the same time.
  // Rolled back when `work` throws.
  void Exclusive(std::int64_t key, const std::function<void()>& work);

 private:
  database::HostDatabase& db_;
  std::string last_;
};

class ServerDatabase {
 public:
  // `connection`: a connection string of the database client (Provider=SQLite;Data
  // Source=...; or Provider=PostgreSQL;<libpq string>), or the path of a SQLite file when
  // it holds no "=". Raises Failure for a string the client refuses. Opens nothing yet.
  ServerDatabase(const std::string& connection, LogFunction log);
  ServerDatabase(const ServerDatabase&) = delete;
  ServerDatabase& operator=(const ServerDatabase&) = delete;

  bool postgres() const { return settings_.provider == database::ProviderKind::kPostgreSQL; }
  // The connection string a page gives the component (with its password, if any).
  const Text& connection_string() const { return connection_string_; }
  // For the operator: the SQLite file, or the connection string with its passwords masked.
  const std::string& shown() const { return shown_; }
  // True when the connection string itself carries a password.
  bool holds_password() const { return !settings_.secrets.empty(); }

  // Registers a table; the next Run makes it when it is missing.
  void AddTable(TableSchema schema);
  // Makes the tables that are missing (and their newer columns). Throws StoreUnavailable.
  void MakeTables();

  // Runs `work(ServerConnection&)` and answers what it answers. Throws StoreUnavailable.
  // The work runs a second time in two cases only, so it must be safe to run twice there:
  // the connection to the database server was lost while it ran (a statement may have
  // taken effect before the answer was lost), or a table or the SQLite file had gone and
  // was made again. Any other failure ends the work at once.
  template <typename Work>
  auto Run(Work&& work) -> decltype(work(std::declval<ServerConnection&>())) {
    bool repaired = RepairBeforeUse();
    bool reconnected = false;
    for (;;) {
      try {
        return Attempt(work);
      } catch (const Failed& failed) {
        if (failed.connection_lost && !reconnected) {
          // The database server ended this connection (a restart, an operator's
          // pg_terminate_backend): once more on a new one; the pool was emptied.
          reconnected = true;
          log_("the connection to the server's database " + shown_ +
               " was lost: running the work again on a new one");
        } else if (!failed.connection_lost && !repaired && RepairAfter()) {
          repaired = true;
        } else {
          throw Unavailable(failed);
        }
      }
    }
  }

 private:
  // A failure of the database with the statement that met it.
  struct Failed : std::exception {
    Failed(const Failure& f, std::string s, bool lost)
        : description(f.description()), statement(std::move(s)), connection_lost(lost) {}
    Text description;
    std::string statement;
    bool connection_lost;  // the database server's end of the connection has gone
  };

  // A connection from the pool (PostgreSQL) or a fresh one; back to the pool only when
  // the work it served went well. A failure empties the pool: the connections kept with
  // this one are likely to have gone the same way.
  class Lease {
   public:
    explicit Lease(ServerDatabase& owner);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    database::HostDatabase& db() { return *db_; }
    void Keep() { keep_ = true; }

   private:
    ServerDatabase& owner_;
    std::unique_ptr<database::HostDatabase> db_;
    bool keep_ = false;
  };

  template <typename Work>
  auto Attempt(Work&& work) -> decltype(work(std::declval<ServerConnection&>())) {
    std::optional<Lease> lease;
    try {
      lease.emplace(*this);
    } catch (const Failure& f) {
      throw Failed(f, "(connecting)", false);
    }
    ServerConnection connection(lease->db());
    try {
      if constexpr (std::is_void_v<decltype(work(connection))>) {
        work(connection);
        lease->Keep();
        used_ = true;
      } else {
        auto result = work(connection);
        lease->Keep();
        used_ = true;
        return result;
      }
    } catch (const Failure& f) {
      throw Failed(f, connection.last_statement(), lease->db().connection_lost());
    }
  }

  std::unique_ptr<database::HostDatabase> Open();
  void MakeTablesOn(ServerConnection& c);
  // A SQLite file that has gone is made again before it is used: answers true then.
  bool RepairBeforeUse();
  // After a failure: makes the tables again when one of them has gone; answers whether
  // it did.
  bool RepairAfter();
  StoreUnavailable Unavailable(const Failed& failed);

  database::ConnectionSettings settings_;
  Text connection_string_;
  std::string shown_;
  LogFunction log_;
  std::atomic<bool> used_{false};  // the database has served this process once
  std::mutex making_mutex_;        // held while a missing SQLite file is made
  std::mutex mutex_;               // guards the members below
  std::vector<TableSchema> tables_;
  std::vector<std::unique_ptr<database::HostDatabase>> idle_;
};

}  // namespace kelvo::web
