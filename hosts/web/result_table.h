// ResultTable: the result pages of uploads sent without script, kept in the server's
// database so that the browser can be sent on to GET them (Post/Redirect/Get: a reload
// then asks for the page again instead of sending the upload a second time). Each page
// is kept under an unguessable identifier, so that one person's result is not another's
// to read, and in the database, so that any server sharing it can answer; after a day it
// is gone. Thread rules: every call has its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "web/server_database.h"

namespace kelvo::web {

class ResultTable {
 public:
  // How long a result page is kept.
  static constexpr std::int64_t kKeptSeconds = 24LL * 60 * 60;

  // Registers the table with `db`, which must outlive it. Every member throws
  // StoreUnavailable when the database cannot be used.
  explicit ResultTable(ServerDatabase& db);

  struct Result {
    std::string html;  // the result page's body
    std::string json;  // the same upload's JSON report
  };

  // Keeps a result and answers its identifier (32 hexadecimal digits, 128 random bits),
  // unless the results kept, with this one, would hold more than `all_max` bytes: then
  // nothing is kept and the answer is nullopt. Removes the results older than a day on
  // the way.
  std::optional<std::string> Keep(const Result& result, std::uint64_t all_max);
  // Bytes the kept results hold (their pages and reports).
  std::int64_t HeldBytes();
  // The result kept under `id`, or nullopt when there is none (or it is older than a day).
  std::optional<Result> Find(const std::string& id);

  // Whether `id` has the form Keep gives out.
  static bool IsIdentifier(const std::string& id);

 private:
  ServerDatabase& db_;
};

}  // namespace kelvo::web
