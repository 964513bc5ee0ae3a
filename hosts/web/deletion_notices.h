// DeletionNotices: what the operator's list of stored files says after a delete. The
// delete records what it deleted under a fresh unguessable code and sends the browser on
// to the list with that code; the list shows a message only for a code it finds, in the
// server's own words with the name the server recorded. So a link cannot make the page
// say anything: a code nobody recorded shows nothing. Kept in the server's database (so a
// CGI program and servers sharing the database find it) for ten minutes.
// Thread rules: every call has its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "web/server_database.h"

namespace kelvo::web {

class DeletionNotices {
 public:
  static constexpr std::int64_t kKeptSeconds = 600;

  // Registers the table with `db`, which must outlive it. Every member throws
  // StoreUnavailable when the database cannot be used.
  explicit DeletionNotices(ServerDatabase& db);

  // Records that the stored file `name` (`where`: "disk" or "db") was deleted; answers the
  // notice's code. Removes the notices older than kKeptSeconds on the way.
  std::string Record(const std::string& where, const std::string& name);
  // The message of the notice under `code` ("Deleted NAME."), or nullopt for a code that
  // is not one, is unknown or is older than kKeptSeconds.
  std::optional<std::string> Message(const std::string& code);

 private:
  ServerDatabase& db_;
};

}  // namespace kelvo::web
