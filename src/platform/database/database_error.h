// The failures of the database client: the numbers a data-access client reports, and the
// masking that keeps a connection's password out of every description it raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/failure.h"

namespace kelvo::database {

namespace dberr {
// Raised by a provider, with the database's own message in the description.
inline constexpr std::int32_t kProviderFailure = -2147467259;       // 0x80004005
inline constexpr std::int32_t kErrorsInCommand = -2147217900;       // 0x80040E14
inline constexpr std::int32_t kCannotConvertValue = -2147217913;    // 0x80040E07
inline constexpr std::int32_t kIntegrityViolation = -2147217873;    // 0x80040E2F
inline constexpr std::int32_t kRowChanged = -2147217864;            // 0x80040E38
inline constexpr std::int32_t kAuthenticationFailed = -2147217843;  // 0x80040E4D
// Raised by the client classes themselves.
inline constexpr std::int32_t kBadArguments = -2146825287;        // 3001
inline constexpr std::int32_t kNoCurrentRecord = -2146825267;     // 3021
inline constexpr std::int32_t kItemNotFound = -2146825023;        // 3265
inline constexpr std::int32_t kCannotUpdate = -2146825037;        // 3251
inline constexpr std::int32_t kObjectClosed = -2146824584;        // 3704
inline constexpr std::int32_t kObjectOpen = -2146824583;          // 3705
inline constexpr std::int32_t kProviderNotFound = -2146824582;    // 3706
inline constexpr std::int32_t kConnectionUnusable = -2146824579;  // 3709
}  // namespace dberr

// Sources of the client classes' own failures, before a provider is known.
inline constexpr char16_t kConnectionSource[] = u"ADODB.Connection";
inline constexpr char16_t kRecordsetSource[] = u"ADODB.Recordset";

// The secrets of one connection string (its passwords, as written and as decoded); every
// description a connection raises passes through Mask first.
class SecretMask {
 public:
  void Add(const std::string& secret);
  bool empty() const { return secrets_.empty(); }
  // `text` with every secret replaced by asterisks.
  Text Mask(TextView text) const;
  Failure Mask(const Failure& failure) const;

 private:
  std::vector<Text> secrets_;
};

// Trims a database message to one line: inner line breaks and tabs become single blanks,
// trailing blanks go.
Text OneLine(std::string_view message);

[[noreturn]] void Raise(std::int32_t number, TextView source, TextView description);

}  // namespace kelvo::database
