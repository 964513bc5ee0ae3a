// The two databases the database tests run on, each with a raw connection of its own (not
// through the client classes) to set up tables and read back what was stored:
//   SQLite      a fresh database file in a temporary directory
//   PostgreSQL  the server that KELVO_PG names (scripts/services.d/postgres.sh starts
//               one); without one its rows skip (support/postgres_given.h), except in
//               the test command, which requires them
// Every test gets a table of its own, so tests may run in parallel.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation/text.h"
#include "support/postgres_given.h"

namespace kelvo::testing {

enum class Provider { kSQLite, kPostgreSQL };

inline const char* ProviderName(Provider p) {
  return p == Provider::kSQLite ? "SQLite" : "PostgreSQL";
}

// Case tables print the provider's name, not its bytes.
inline void PrintTo(Provider p, std::ostream* os) { *os << ProviderName(p); }

class TestDatabase {
 public:
  virtual ~TestDatabase() = default;
  virtual Provider provider() const = 0;
  // The client's connection string for this database.
  virtual Text ConnectionString() const = 0;
  // The same database with a wrong password, and a database that cannot be reached; both
  // carry `password` somewhere in the string.
  virtual Text WrongPassword(const std::string& password) const = 0;
  virtual Text Unreachable(const std::string& password) const = 0;
  // The password of the real connection string ("" when it has none).
  virtual std::string Password() const = 0;
  virtual std::string BinaryType() const = 0;
  virtual std::string TextType() const = 0;
  virtual std::string IntegerType() const = 0;
  // An SQL expression for the bytes of ASCII text `s`, in the binary type.
  virtual std::string BinaryLiteral(const std::string& s) const = 0;
  // What a table definition ends with (SQLite's tables are strict, so that a column of one
  // type refuses a value of another, as a PostgreSQL column does).
  virtual std::string TableOptions() const = 0;
  // How many connections made with ConnectionString() are still open, after giving a closed
  // one a moment to go away (SQLite: always 0, it has no server to ask).
  virtual int OpenConnections() { return 0; }
  // Runs SQL on the raw connection; throws on failure.
  virtual void Exec(const std::string& sql) = 0;
  // The first column of the first row as raw bytes (text as UTF-8), nullopt for NULL or no row.
  virtual std::optional<std::string> Value(const std::string& sql) = 0;

  // A table name used by this test alone.
  const std::string& table() const { return table_; }

 protected:
  TestDatabase() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    table_ = "files_" + std::to_string(getpid()) + "_" + std::to_string(rd() % 100000) + "_" +
             std::to_string(counter++);
  }

 private:
  std::string table_;
};

class SQLiteDatabase : public TestDatabase {
 public:
  SQLiteDatabase() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("kelvo-db-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "store.db").string();
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("cannot create " + path_);
  }
  ~SQLiteDatabase() override {
    sqlite3_close(db_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Provider provider() const override { return Provider::kSQLite; }
  Text ConnectionString() const override {
    return FromUtf8("Provider=SQLite;Data Source=" + path_);
  }
  Text WrongPassword(const std::string& password) const override {
    // SQLite has no passwords: a Password pair is kept out of messages all the same.
    return FromUtf8("Provider=SQLite;Data Source=" + (dir_ / "missing" / "store.db").string() +
                    ";Password=" + password);
  }
  Text Unreachable(const std::string& password) const override { return WrongPassword(password); }
  std::string Password() const override { return ""; }
  std::string BinaryType() const override { return "BLOB"; }
  std::string TextType() const override { return "TEXT"; }
  std::string IntegerType() const override { return "INTEGER"; }
  std::string BinaryLiteral(const std::string& s) const override {
    return "CAST('" + s + "' AS BLOB)";
  }
  std::string TableOptions() const override { return " STRICT"; }
  void Exec(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + message);
    }
  }
  std::optional<std::string> Value(const std::string& sql) override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    std::optional<std::string> out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
      const void* p = sqlite3_column_blob(stmt, 0);
      out = std::string(static_cast<const char*>(p), sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

class PostgreSQLDatabase : public TestDatabase {
 public:
  PostgreSQLDatabase() {
    const char* env = std::getenv("KELVO_PG");
    if (!env || !*env) {
      throw std::runtime_error(
          "KELVO_PG is not set: start a server with `eval \"$(bash scripts/services.d/postgres.sh "
          "start)\"`");
    }
    conninfo_ = env;
    conn_ = PQconnectdb(conninfo_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      throw std::runtime_error(std::string("cannot connect to KELVO_PG: ") + PQerrorMessage(conn_));
    }
    Exec("SET client_min_messages = warning");
  }
  ~PostgreSQLDatabase() override {
    PQclear(PQexec(conn_, ("DROP TABLE IF EXISTS " + table() + " CASCADE").c_str()));
    PQfinish(conn_);
  }
  Provider provider() const override { return Provider::kPostgreSQL; }
  // Tagged with the table's name, so that the test can see its connections on the server.
  Text ConnectionString() const override {
    return FromUtf8("Provider=PostgreSQL;" + conninfo_ + " application_name=" + table());
  }
  int OpenConnections() override {
    int open = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      open =
          std::stoi(Value("SELECT count(*)::text FROM pg_stat_activity WHERE application_name = '" +
                          table() + "'")
                        .value_or("0"));
      if (open == 0) break;
      usleep(20000);
    }
    return open;
  }
  Text WrongPassword(const std::string& password) const override {
    return FromUtf8("Provider=PostgreSQL;" + WithoutPassword() + " password=" + password);
  }
  Text Unreachable(const std::string& password) const override {
    return FromUtf8(
        "Provider=PostgreSQL;host=/nonexistent-kelvo-socket-dir dbname=kelvo user=kelvo password=" +
        password);
  }
  std::string Password() const override {
    size_t at = conninfo_.find("password=");
    if (at == std::string::npos) return "";
    std::string rest = conninfo_.substr(at + 9);
    return rest.substr(0, rest.find(' '));
  }
  std::string BinaryType() const override { return "bytea"; }
  std::string TextType() const override { return "text"; }
  std::string IntegerType() const override { return "integer"; }
  std::string BinaryLiteral(const std::string& s) const override {
    return "convert_to('" + s + "', 'UTF8')";
  }
  std::string TableOptions() const override { return ""; }
  void Exec(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(r);
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw std::runtime_error(sql + ": " + message);
  }
  std::optional<std::string> Value(const std::string& sql) override {
    PGresult* r = PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      std::string message = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(sql + ": " + message);
    }
    std::optional<std::string> out;
    if (PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
      out = std::string(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
    PQclear(r);
    return out;
  }

 private:
  std::string WithoutPassword() const {
    std::string s = conninfo_;
    size_t at = s.find("password=");
    if (at != std::string::npos) {
      size_t end = s.find(' ', at);
      s.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return s;
  }
  std::string conninfo_;
  PGconn* conn_ = nullptr;
};

inline std::unique_ptr<TestDatabase> MakeDatabase(Provider p) {
  if (p == Provider::kSQLite) return std::make_unique<SQLiteDatabase>();
  return std::make_unique<PostgreSQLDatabase>();
}

// The bytes 0 to 255, twice.
inline std::string AllBytes() {
  std::string s;
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  }
  return s;
}

}  // namespace kelvo::testing
