// The PostgreSQL side of HostDatabase, through libpq. Each statement runs on its own
// (autocommit) with its parameters bound apart from the SQL text; results come back in
// binary form, so that bytea values arrive as their bytes with no escaping to undo.
#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/database/embedded_database.h"
#include "platform/database/host_database.h"

namespace kelvo::database {

namespace {

constexpr char16_t kSource[] = u"PostgreSQL";

enum : Oid {
  kBoolOid = 16,
  kByteaOid = 17,
  kInt8Oid = 20,
  kInt2Oid = 21,
  kInt4Oid = 23,
  kTextOid = 25
};

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

std::int64_t BigEndian(const char* p, int length) {
  std::uint64_t v = 0;
  for (int i = 0; i < length; ++i) {
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  }
  // Sign-extend the narrower integers.
  const int shift = 64 - 8 * length;
  return shift > 0 && shift < 64 ? static_cast<std::int64_t>(v << shift) >> shift
                                 : static_cast<std::int64_t>(v);
}

class PostgresRow : public SqlRow {
 public:
  PostgresRow(const PGresult* result, int row) : result_(result), row_(row) {}
  bool IsNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
  std::int64_t Integer(int column) const override {
    if (IsNull(column)) {
      return 0;
    }
    const Oid type = PQftype(result_, column);
    const int length = PQgetlength(result_, row_, column);
    if (type == kInt8Oid || type == kInt4Oid || type == kInt2Oid || type == kBoolOid) {
      return BigEndian(PQgetvalue(result_, row_, column), length);
    }
    return 0;
  }
  std::string Bytes(int column) const override {
    return std::string(PQgetvalue(result_, row_, column),
                       static_cast<size_t>(PQgetlength(result_, row_, column)));
  }
  std::int64_t Size(int column) const override { return PQgetlength(result_, row_, column); }

 private:
  const PGresult* result_;
  int row_;
};

// An identifier in double quotes, so that it is read as the name it is.
std::string QuotedName(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    q += c;
    if (c == '"') {
      q += '"';
    }
  }
  return q + "\"";
}

class PostgresDatabase : public HostDatabase {
 public:
  explicit PostgresDatabase(const ConnectionSettings& settings) : secrets_(settings.secrets) {
    // The string is read as a whole; the client encoding after it wins, so that texts
    // always travel as UTF-8.
    const char* keywords[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {settings.conninfo.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_) {
      Raise(dberr::kProviderFailure, kSource, u"Cannot connect to the database: out of memory");
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(conn_);
      const bool auth = PQconnectionNeedsPassword(conn_) != 0 ||
                        message.find("authentication failed") != std::string::npos;
      PQfinish(conn_);
      conn_ = nullptr;
      Fail(auth ? dberr::kAuthenticationFailed : dberr::kProviderFailure,
           "Cannot connect to the database: " + message);
    }
    // The server's notices ("already exists, skipping") are no failures: they go nowhere.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~PostgresDatabase() override { PQfinish(conn_); }
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  ProviderKind provider() const override { return ProviderKind::kPostgreSQL; }
  bool connection_lost() const override { return PQstatus(conn_) == CONNECTION_BAD; }

  std::int64_t Execute(std::string_view sql, std::initializer_list<SqlValue> params) override {
    Result r = Run(sql, params);
    const char* changed = PQcmdTuples(r.get());
    return changed && *changed ? std::stoll(changed) : 0;
  }

  void Query(std::string_view sql, std::initializer_list<SqlValue> params,
             const std::function<void(const SqlRow&)>& row) override {
    Result r = Run(sql, params);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      row(PostgresRow(r.get(), i));
    }
  }

  // One statement per piece: the server cuts the piece out of the stored value, so only
  // the piece travels and is held here.
  PieceRead ReadPiece(const ValuePlace& place, std::uint64_t offset, std::span<char> out) override {
    const auto n = static_cast<std::int64_t>(
        std::min<std::uint64_t>(out.size(), std::numeric_limits<std::int32_t>::max()));
    // Past any value there can be: only the length is asked for.
    const auto from = static_cast<std::int64_t>(
        std::min<std::uint64_t>(offset, std::numeric_limits<std::int32_t>::max() - 1));
    const std::string column = QuotedName(place.column);
    Result r =
        Run("SELECT substring(" + column + " FROM $2 FOR $3), octet_length(" + column + ") FROM " +
                QuotedName(place.table) + " WHERE " + QuotedName(place.key_column) + " = $1",
            {place.key, from + 1, n});
    if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) {
      Fail(dberr::kProviderFailure,
           "There is no value in row " + std::to_string(place.key) + " of " + place.table);
    }
    const PostgresRow row(r.get(), 0);
    const auto total = static_cast<std::uint64_t>(row.Integer(1));
    if (offset >= total) {
      return {.read = 0, .total = total};
    }
    const auto got = std::min<size_t>(static_cast<size_t>(row.Size(0)), out.size());
    if (got > 0) {
      std::memcpy(out.data(), PQgetvalue(r.get(), 0, 0), got);
    }
    return {.read = got, .total = total};
  }

 private:
  [[noreturn]] void Fail(std::int32_t number, std::string_view description) const {
    Raise(number, kSource, secrets_.Mask(OneLine(description)));
  }

  Result Run(std::string_view sql, std::initializer_list<SqlValue> params) {
    std::vector<std::string> numbers;  // integers as text, kept alive until the call
    numbers.reserve(params.size());
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const auto& p : params) {
      if (const auto* n = std::get_if<std::int64_t>(&p)) {
        numbers.push_back(std::to_string(*n));
        types.push_back(0);
        values.push_back(numbers.back().c_str());
        lengths.push_back(0);
        formats.push_back(0);
      } else if (const auto* t = std::get_if<SqlText>(&p)) {
        Push(t->utf8, kTextOid, types, values, lengths, formats);
      } else if (const auto* b = std::get_if<SqlBytes>(&p)) {
        Push(b->bytes, kByteaOid, types, values, lengths, formats);
      } else {
        types.push_back(0);
        values.push_back(nullptr);
        lengths.push_back(0);
        formats.push_back(0);
      }
    }
    const std::string text(sql);
    Result r(PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), types.data(),
                          values.data(), lengths.data(), formats.data(), 1));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      return r;
    }
    const char* primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    Fail(dberr::kProviderFailure,
         "The statement failed: " + std::string(primary ? primary : PQerrorMessage(conn_)));
  }

  // Text and bytes go in binary form: their own bytes, read from where they are.
  void Push(std::string_view data, Oid type, std::vector<Oid>& types,
            std::vector<const char*>& values, std::vector<int>& lengths,
            std::vector<int>& formats) const {
    if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
      Fail(dberr::kCannotConvertValue, "The value is too large for the database");
    }
    types.push_back(type);
    values.push_back(data.empty() ? "" : data.data());
    lengths.push_back(static_cast<int>(data.size()));
    formats.push_back(1);
  }

  PGconn* conn_ = nullptr;
  SecretMask secrets_;
};

}  // namespace

std::unique_ptr<HostDatabase> OpenHostDatabase(const ConnectionSettings& settings) {
  if (settings.provider == ProviderKind::kPostgreSQL) {
    return std::make_unique<PostgresDatabase>(settings);
  }
  return std::make_unique<EmbeddedDatabase>(settings.data_source);
}

}  // namespace kelvo::database
