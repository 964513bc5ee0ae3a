// The PostgreSQL provider, through libpq. A query runs as given inside a cursor of a
// repeatable-read transaction, which stands on its first record; Update writes the
// changed fields to that very row ("WHERE CURRENT OF"), so the row needs no key in the
// query, and the database itself refuses the write when the row has been changed or
// deleted since it was read. The row is locked only while it is written.
#include <libpq-fe.h>

#include <cstring>
#include <limits>

#include "platform/database/provider.h"

namespace kelvo::database {

namespace {

// Opens libpq connections and serves record sets and plain statements on them.
// OpenPostgreSQLSession connects and returns a PostgresSession; its Query opens a transaction and
// a cursor, fetches one record and hands a PostgresRows the column descriptions only, since the
// values are dropped. From then on busy_ makes the session refuse Query and Execute until that
// PostgresRows is destroyed. Update either commits or rolls back the transaction once it starts
// talking to the server, so a record set writes back at most once. Statements other than ROLLBACK
// go through Run, which turns a failure into an error number taken from the SQLSTATE.
constexpr char16_t kSource[] = u"PostgreSQL";
constexpr char kCursor[] = "kelvo_record";

// Type identifiers of the built-in types the provider names.
enum : Oid {
  kBoolOid = 16,
  kByteaOid = 17,
  kCharOid = 18,
  kNameOid = 19,
  kInt8Oid = 20,
  kInt2Oid = 21,
  kInt4Oid = 23,
  kTextOid = 25,
  kOidOid = 26,
  kJsonOid = 114,
  kXmlOid = 142,
  kFloat4Oid = 700,
  kFloat8Oid = 701,
  kMoneyOid = 790,
  kBpcharOid = 1042,
  kVarcharOid = 1043,
  kDateOid = 1082,
  kTimeOid = 1083,
  kTimestampOid = 1114,
  kTimestamptzOid = 1184,
  kTimetzOid = 1266,
  kNumericOid = 1700,
  kUuidOid = 2950,
  kJsonbOid = 3802,
};

// The code reported to clients as FieldInfo::type; binding in Update uses the raw Oid instead.
// Several types share a code, so the mapping cannot be reversed: jsonb (3802) and text (25) both
// give kLongText (201). A type not listed, such as an array or an enum, gives kUserDefined.
std::int32_t TypeOf(Oid oid) {
  switch (oid) {
    case kBoolOid:
      return fieldtype::kBoolean;
    case kByteaOid:
      return fieldtype::kLongBinary;
    case kCharOid:
    case kBpcharOid:
      return fieldtype::kChar;
    case kNameOid:
    case kVarcharOid:
      return fieldtype::kVarChar;
    case kInt8Oid:
      return fieldtype::kBigInt;
    case kInt2Oid:
      return fieldtype::kSmallInt;
    case kInt4Oid:
    case kOidOid:
      return fieldtype::kInteger;
    case kTextOid:
    case kJsonOid:
    case kJsonbOid:
    case kXmlOid:
      return fieldtype::kLongText;
    case kFloat4Oid:
      return fieldtype::kSingle;
    case kFloat8Oid:
      return fieldtype::kDouble;
    case kMoneyOid:
      return fieldtype::kCurrency;
    case kDateOid:
      return fieldtype::kDate;
    case kTimeOid:
    case kTimetzOid:
      return fieldtype::kTime;
    case kTimestampOid:
    case kTimestamptzOid:
      return fieldtype::kTimeStamp;
    case kNumericOid:
      return fieldtype::kNumeric;
    case kUuidOid:
      return fieldtype::kGuid;
    default:
      return fieldtype::kUserDefined;
  }
}

// Types whose values text is bound to as text itself (the database then checks its length
// and encoding); other types read text through their own input syntax.
bool IsTextType(Oid oid) {
  // json, jsonb and xml are left out although TypeOf reports them as long text: their values have
  // to pass through the column type's own parser.
  return oid == kTextOid || oid == kVarcharOid || oid == kBpcharOid || oid == kNameOid ||
         oid == kCharOid;
}

// Chooses by the first two characters of the five-character SQLSTATE, its class. For example
// "23505", a duplicate key, has class "23" and gives kIntegrityViolation. A null or too short
// state gives the general kProviderFailure.
std::int32_t NumberOfState(const char* state) {
  if (!state || std::strlen(state) < 2) {
    return dberr::kProviderFailure;
  }
  const std::string_view cls(state, 2);
  if (cls == "28") {
    return dberr::kAuthenticationFailed;
  }
  // Class 40 includes 40001, which a repeatable-read transaction gets when it writes a row that
  // another transaction has changed since the snapshot, hence "row changed".
  if (cls == "40") {
    return dberr::kRowChanged;
  }
  if (cls == "22") {
    return dberr::kCannotConvertValue;
  }
  if (cls == "23") {
    return dberr::kIntegrityViolation;
  }
  if (cls == "42" || cls == "34" || cls == "26" || cls == "0A") {
    return dberr::kErrorsInCommand;
  }
  return dberr::kProviderFailure;
}

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

class PostgresSession;

// Where a result column comes from, as libpq reports it. Update needs this because the name in the
// result may be an alias.
struct TargetColumn {
  Oid table = 0;
  int column = 0;  // the attribute number, 0 for an expression
  Oid type = 0;
};

// Holds the session's transaction for as long as it lives, and shares ownership of the session so
// that the connection cannot close under it.
class PostgresRows : public Rows {
 public:
  PostgresRows(std::shared_ptr<PostgresSession> session, std::vector<FieldInfo> fields,
               std::vector<TargetColumn> targets, bool has_record)
      : session_(std::move(session)),
        fields_(std::move(fields)),
        targets_(std::move(targets)),
        has_record_(has_record) {}
  ~PostgresRows() override;

  const std::vector<FieldInfo>& fields() const override { return fields_; }
  bool has_record() const override { return has_record_; }
  void Update(std::span<const FieldChange> changes) override;

 private:
  std::shared_ptr<PostgresSession> session_;
  std::vector<FieldInfo> fields_;
  // Runs parallel to fields_: the same index names the same column in both, and FieldChange::field
  // indexes both.
  std::vector<TargetColumn> targets_;
  bool has_record_;
  bool open_ = true;  // the transaction and its cursor are still there
};

// Must be owned by a shared_ptr, because Query passes shared_from_this() to the rows it returns.
class PostgresSession : public Session, public std::enable_shared_from_this<PostgresSession> {
 public:
  PostgresSession(PGconn* conn, SecretMask secrets) : conn_(conn), secrets_(std::move(secrets)) {}
  ~PostgresSession() override { PQfinish(conn_); }

  const Text& provider() const override { return provider_; }
  std::unique_ptr<Rows> Query(const std::string& sql) override;
  void Execute(const std::string& sql) override;

  [[noreturn]] void FailWith(std::int32_t number, std::string_view description) const {
    Raise(number, kSource, secrets_.Mask(OneLine(description)));
  }
  [[noreturn]] void FailConnection(std::string_view context) const {
    std::string message = PQerrorMessage(conn_);
    // The text search catches a rejected login; PQconnectionNeedsPassword catches a server that
    // wanted a password when none was given.
    const bool auth = message.find("authentication failed") != std::string::npos ||
                      PQconnectionNeedsPassword(conn_);
    FailWith(auth ? dberr::kAuthenticationFailed : dberr::kProviderFailure,
             std::string(context) + ": " + message);
  }
  // Runs one statement; raises with the database's message when it fails.
  Result Run(const std::string& sql, std::string_view context, int nparams = 0,
             const Oid* types = nullptr, const char* const* values = nullptr,
             const int* lengths = nullptr, const int* formats = nullptr, int result_format = 0);
  // Discards the result and raises nothing, so that it can be called from a destructor and from
  // catch blocks without replacing the failure under way. It does nothing when no transaction is
  // open.
  void Rollback() {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
      PQclear(PQexec(conn_, "ROLLBACK"));
    }
  }
  void set_busy(bool busy) { busy_ = busy; }

 private:
  PGconn* conn_;
  SecretMask secrets_;
  Text provider_ = kSource;
  bool busy_ = false;  // a record set holds the connection's transaction
};

Result PostgresSession::Run(const std::string& sql, std::string_view context, int nparams,
                            const Oid* types, const char* const* values, const int* lengths,
                            const int* formats, int result_format) {
  // PQexecParams accepts a single statement per call, even without parameters, so SQL holding two
  // statements separated by a semicolon is refused by the server.
  Result r(
      PQexecParams(conn_, sql.c_str(), nparams, types, values, lengths, formats, result_format));
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    return r;
  }
  // Without a result, or with a broken connection, the connection's own message is the one to
  // report.
  if (!r || PQstatus(conn_) != CONNECTION_OK) {
    FailConnection(context);
  }
  std::string message = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY)
                            ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY)
                            : PQresultErrorMessage(r.get());
  if (const char* detail = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_DETAIL)) {
    message += std::string(" ") + detail;
  }
  FailWith(NumberOfState(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE)),
           std::string(context) + ": " + message);
}

void PostgresSession::Execute(const std::string& sql) {
  // A statement let through here would join the record set's transaction and be undone if that is
  // rolled back.
  if (busy_) {
    FailWith(dberr::kConnectionUnusable, "The connection is in use by an open record set");
  }
  Run(sql, "The statement failed");
}

std::unique_ptr<Rows> PostgresSession::Query(const std::string& sql) {
  if (busy_) {
    FailWith(dberr::kConnectionUnusable, "The connection is in use by an open record set");
  }
  // The snapshot is fixed for the whole transaction, which lets the server detect a row changed
  // after the fetch. This stands outside the try because a failed BEGIN leaves nothing to roll
  // back.
  Run("BEGIN ISOLATION LEVEL REPEATABLE READ", "Starting the query failed");
  try {
    Run(std::string("DECLARE ") + kCursor + " NO SCROLL CURSOR FOR " + sql, "The query failed");
    // Binary results: the first record's values are not needed, only its shape.
    Result r = Run(std::string("FETCH NEXT FROM ") + kCursor, "The query failed", 0, nullptr,
                   nullptr, nullptr, nullptr, 1);
    std::vector<FieldInfo> fields;
    std::vector<TargetColumn> targets;
    // An empty result still describes its columns, so fields() is filled even when has_record() is
    // false.
    for (int i = 0; i < PQnfields(r.get()); ++i) {
      fields.push_back({FromUtf8(PQfname(r.get(), i)), TypeOf(PQftype(r.get(), i))});
      targets.push_back({PQftable(r.get(), i), PQftablecol(r.get(), i), PQftype(r.get(), i)});
    }
    const bool has_record = PQntuples(r.get()) > 0;
    busy_ = true;
    return std::make_unique<PostgresRows>(shared_from_this(), std::move(fields), std::move(targets),
                                          has_record);
  } catch (...) {
    Rollback();
    throw;
  }
}

// A record set closed without a write still has its transaction open, and it is rolled back here.
// The session becomes usable again only now, even if Update committed long before.
PostgresRows::~PostgresRows() {
  if (open_) {
    session_->Rollback();
  }
  session_->set_busy(false);
}

// Each change needs a valid field position and a non-null value. The checks before the try leave
// the transaction open, so the caller may correct the changes and call again; a failure inside the
// try ends it for good.
void PostgresRows::Update(std::span<const FieldChange> changes) {
  if (changes.empty()) {
    return;
  }
  if (!open_) {
    session_->FailWith(
        dberr::kCannotUpdate,
        "The record has been written back already: open the record set again to change it");
  }
  // One UPDATE writes one table, so the first change's table is the measure for the others.
  const TargetColumn& first = targets_[changes.front().field];
  for (const auto& change : changes) {
    const TargetColumn& t = targets_[change.field];
    if (t.table == 0 || t.column <= 0) {
      session_->FailWith(dberr::kCannotUpdate,
                         "The field \"" + ToUtf8(fields_[change.field].name) +
                             "\" cannot be updated: it is not a column of a table");
    }
    if (t.table != first.table) {
      session_->FailWith(dberr::kCannotUpdate, "The changed fields belong to more than one table");
    }
  }
  try {
    // The table's and the columns' names, quoted by the database itself.
    const std::string table_oid = std::to_string(first.table);
    // Changes to columns a and b of table t build "UPDATE t SET a = $1, b = $2 WHERE CURRENT OF
    // kelvo_record". Names are looked up by table OID and attribute number.
    std::string sql;
    for (const auto& change : changes) {
      const std::string column = std::to_string(targets_[change.field].column);
      const char* params[] = {table_oid.c_str(), column.c_str()};
      Result names = session_->Run(
          "SELECT $1::oid::regclass::text, quote_ident(attname) FROM pg_attribute WHERE attrelid = "
          "$1 AND attnum = $2",
          "Reading the table's columns failed", 2, nullptr, params);
      if (PQntuples(names.get()) != 1) {
        session_->FailWith(dberr::kRowChanged, "The record's table has changed");
      }
      if (sql.empty()) {
        sql = std::string("UPDATE ") + PQgetvalue(names.get(), 0, 0) + " SET ";
      } else {
        sql += ", ";
      }
      // The parameter number is the change's position in the span plus one, so the loop variable
      // must stay a reference, and the binding loop below must keep the same order.
      sql += std::string(PQgetvalue(names.get(), 0, 1)) + " = $" +
             std::to_string(&change - changes.data() + 1);
    }
    sql += std::string(" WHERE CURRENT OF ") + kCursor;

    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    // An empty value is passed as "" because libpq takes a null pointer for SQL NULL.
    for (const auto& change : changes) {
      const FieldValue& v = *change.value;
      auto data = v.data();
      if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        session_->FailWith(dberr::kCannotConvertValue, "The value is too large for the database");
      }
      // In text format libpq stops at the first zero byte, so "ab\0cd" would be stored as "ab".
      // Binary format sends all five bytes, and the server refuses them instead of cutting the
      // value short.
      const bool has_nul = v.is_text && v.text.find('\0') != std::string::npos;
      if (!v.is_text) {
        types.push_back(kByteaOid);
        formats.push_back(1);
      } else if (IsTextType(targets_[change.field].type) || has_nul) {
        types.push_back(kTextOid);  // the text's own bytes; the database checks their encoding
        formats.push_back(1);
      } else {
        types.push_back(0);  // the column's type reads the text
        formats.push_back(0);
      }
      // The data stays the caller's: libpq reads it from where it is.
      values.push_back(formats.back() == 0 ? v.text.c_str()
                       : data.empty()      ? ""
                                           : reinterpret_cast<const char*>(data.data()));
      lengths.push_back(static_cast<int>(data.size()));
    }
    Result r = session_->Run(sql, "The update failed", static_cast<int>(changes.size()),
                             types.data(), values.data(), lengths.data(), formats.data());
    // An UPDATE that touches no row is a success to the server, so the count has to be checked
    // before the commit.
    if (std::string_view(PQcmdTuples(r.get())) != "1") {
      session_->FailWith(dberr::kRowChanged,
                         "The record cannot be updated: its row has been changed or deleted "
                         "since it was read");
    }
    // Constraints deferred to the commit can still fail here, and the catch block then handles
    // them. The commit also closes the cursor, so no second update is possible.
    session_->Run("COMMIT", "Committing the update failed");
    open_ = false;
  } catch (...) {
    session_->Rollback();
    open_ = false;
    throw;
  }
}

}  // namespace

std::shared_ptr<Session> OpenPostgreSQLSession(const ConnectionSettings& settings) {
  // The connection string comes first and is read as a whole; the client encoding after it
  // wins, so that texts always travel as UTF-8.
  std::vector<const char*> keywords = {"dbname", "client_encoding"};
  std::vector<const char*> values = {settings.conninfo.c_str(), "UTF8"};
  // Later keywords win, so a user or password given in the settings replaces the one in the
  // connection string; an empty one leaves it alone.
  if (!settings.user.empty()) {
    keywords.push_back("user");
    values.push_back(settings.user.c_str());
  }
  if (!settings.password.empty()) {
    keywords.push_back("password");
    values.push_back(settings.password.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (!conn) {
    Raise(dberr::kProviderFailure, kSource, u"Cannot connect to the database: out of memory");
  }
  // The session takes ownership before the status is checked, so that a failed connection is still
  // there to supply its message and is then closed by the destructor.
  auto session = std::make_shared<PostgresSession>(conn, settings.secrets);
  if (PQstatus(conn) != CONNECTION_OK) {
    session->FailConnection("Cannot connect to the database");
  }
  return session;
}

}  // namespace kelvo::database
