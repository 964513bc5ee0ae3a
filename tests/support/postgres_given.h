// Whether the PostgreSQL rows of a test may run: they need the server KELVO_PG names
// (scripts/services.d/postgres.sh starts one). Without one they are skipped with a message,
// unless the test command requires them (KELVO_REQUIRE_PG=1, which scripts/test.sh sets), so
// that the run that counts never skips them silently: there a missing server fails them.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kelvo::testing {

// The message to skip with, or nullopt when the rows are to run.
inline std::optional<std::string> PostgreSQLSkipReason() {
  const char* pg = std::getenv("KELVO_PG");
  const char* required = std::getenv("KELVO_REQUIRE_PG");
  if ((pg && *pg) || (required && std::string(required) == "1")) {
    return std::nullopt;
  }
  return "no PostgreSQL server given (KELVO_PG): start one with `eval \"$(bash "
         "scripts/services.d/postgres.sh start)\"`";
}

}  // namespace kelvo::testing
