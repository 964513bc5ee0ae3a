// Connection strings of the database client. A string is a list of "key=value" pairs
// separated by ";" (a value may be quoted with " or ', a doubled quote standing for
// itself), keys compared without regard to letter case:
//   Provider=SQLite;Data Source=PATH           SQLite, the embedded default: a database file
//                                              on the host (no Provider means SQLite too)
//   Provider=PostgreSQL;<libpq string>         PostgreSQL: everything after the Provider
//                                              pair is handed to libpq unchanged, keyword
//                                              form ("host=... dbname=...") or URI form
// "Password" and "Pwd" pairs, and the libpq password, are secrets: they never appear in a
// description, and MaskConnectionString hides them for reports.
#pragma once

#include <string>

#include "platform/database/database_error.h"

namespace kelvo::database {

enum class ProviderKind { kSQLite, kPostgreSQL };

struct ConnectionSettings {
  ProviderKind provider = ProviderKind::kSQLite;
  std::string data_source;  // SQLite: the database file, UTF-8
  std::string conninfo;     // PostgreSQL: the libpq connection string, UTF-8
  std::string user;         // PostgreSQL: given to Open apart from the string, or empty
  std::string password;     // PostgreSQL: likewise (also a secret)
  SecretMask secrets;
};

// Raises 3706 for an unknown provider and 3001 for a SQLite string without a Data Source;
// the descriptions are masked.
ConnectionSettings ParseConnectionString(TextView text);

// The connection string with its passwords replaced by asterisks, for reports and logs.
Text MaskConnectionString(TextView text);

}  // namespace kelvo::database
