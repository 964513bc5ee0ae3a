// The providers behind the client classes: a Session is one open database connection, Rows
// the result of one query standing on its first record. The client classes
// (ADODB.Connection, ADODB.Recordset, fields) hold them; each provider raises Failures
// whose source names it and whose description carries the database's own message.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/database/connection_string.h"

namespace kelvo::database {

// Field type codes, as data-access clients number them.
namespace fieldtype {
inline constexpr std::int32_t kEmpty = 0;
inline constexpr std::int32_t kSmallInt = 2;
inline constexpr std::int32_t kInteger = 3;
inline constexpr std::int32_t kSingle = 4;
inline constexpr std::int32_t kDouble = 5;
inline constexpr std::int32_t kCurrency = 6;
inline constexpr std::int32_t kBoolean = 11;
inline constexpr std::int32_t kBigInt = 20;
inline constexpr std::int32_t kGuid = 72;
inline constexpr std::int32_t kBinary = 128;
inline constexpr std::int32_t kChar = 129;
inline constexpr std::int32_t kNumeric = 131;
inline constexpr std::int32_t kUserDefined = 132;
inline constexpr std::int32_t kDate = 133;
inline constexpr std::int32_t kTime = 134;
inline constexpr std::int32_t kTimeStamp = 135;
inline constexpr std::int32_t kVarChar = 200;
inline constexpr std::int32_t kLongText = 201;
inline constexpr std::int32_t kVarBinary = 204;
inline constexpr std::int32_t kLongBinary = 205;

inline bool IsBinary(std::int32_t type) {
  return type == kBinary || type == kVarBinary || type == kLongBinary;
}
}  // namespace fieldtype

struct FieldInfo {
  Text name;
  std::int32_t type = fieldtype::kEmpty;
};

// A value waiting to be written into a field: text (UTF-8) or bytes. Bytes may share a
// buffer owned elsewhere (the request's body), so that handing them over copies nothing.
struct FieldValue {
  bool is_text = false;
  std::string text;
  ByteArray bytes;

  std::span<const std::uint8_t> data() const {
    if (is_text) {
      return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    return bytes.bytes();
  }
};

struct FieldChange {
  size_t field = 0;  // position in Rows::fields()
  const FieldValue* value = nullptr;
};

class Rows {
 public:
  virtual ~Rows() = default;
  virtual const std::vector<FieldInfo>& fields() const = 0;
  // False when the query selected no record.
  virtual bool has_record() const = 0;
  // Writes the changed fields of the current record back to its row, found by its key.
  // Raises when the row cannot be identified, has been changed or deleted since it was
  // read, or the database refuses a value.
  virtual void Update(std::span<const FieldChange> changes) = 0;
};

class Session {
 public:
  virtual ~Session() = default;
  // The provider's name, the source of its failures.
  virtual const Text& provider() const = 0;
  // Runs `sql` (UTF-8) as given, one statement, and stands on its first record.
  virtual std::unique_ptr<Rows> Query(const std::string& sql) = 0;
  // Runs `sql` (UTF-8) as given, one statement, for its effect only.
  virtual void Execute(const std::string& sql) = 0;
};

// Raise with the settings' failure texts on a connection that cannot be opened.
std::shared_ptr<Session> OpenSQLiteSession(const ConnectionSettings& settings);
std::shared_ptr<Session> OpenPostgreSQLSession(const ConnectionSettings& settings);

}  // namespace kelvo::database
