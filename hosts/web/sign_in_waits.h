// SignInWaits: the waits after wrong operator passwords (SignInRecord), kept in the
// server's database (table `sign_in_waits`), so that they hold for `kelvo cgi`, which runs
// one process per request, and across servers that share the database. Times are
// milliseconds of the system clock. An address's row goes when it signs in, and rows whose wait
// ended a day ago are removed on the way.
// Thread rules: every call has its own connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "web/server_database.h"
#include "web/sign_in_record.h"

namespace kelvo::web {

class SignInWaits : public SignInRecord {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since 1970

  // Registers the table with `db`, which must outlive it. Every member throws
  // StoreUnavailable when the database cannot be used.
  explicit SignInWaits(ServerDatabase& db, Clock clock = {});

  std::int64_t WaitLeft(const std::string& address) override;
  std::int64_t Failed(const std::string& address) override;
  void Succeeded(const std::string& address) override;

 private:
  std::int64_t Now() const;

  ServerDatabase& db_;
  Clock clock_;
};

}  // namespace kelvo::web
