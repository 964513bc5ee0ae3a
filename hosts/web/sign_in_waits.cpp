/*
 * Keeps the sign-in waits as rows of a database table, so that processes sharing the database see
 * the same counts. The constructor registers the table, and each operation is one Run, which makes
 * the table if it is missing. Times are wall-clock milliseconds, because a steady clock's readings
 * cannot be compared between machines.
 */
#include "web/sign_in_waits.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kelvo::web {

namespace {

using database::SqlText;

// Measured from the end of an address's last wait, after which its count starts again from one.
constexpr std::int64_t kForgottenAfterMs = 24LL * 60 * 60 * 1000;

// PostgreSQL needs bigint because its integer has 32 bits, too few for milliseconds since 1970.
TableSchema Schema() {
  return {.name = "sign_in_waits",
          .create = {"CREATE TABLE IF NOT EXISTS sign_in_waits ("
                     " address TEXT PRIMARY KEY,"
                     " failures INTEGER NOT NULL,"
                     " next_try INTEGER NOT NULL)",
                     "CREATE TABLE IF NOT EXISTS sign_in_waits ("
                     " address text PRIMARY KEY,"
                     " failures bigint NOT NULL,"
                     " next_try bigint NOT NULL)"}};
}

}  // namespace

SignInWaits::SignInWaits(ServerDatabase& db, Clock clock) : db_(db), clock_(std::move(clock)) {
  db_.AddTable(Schema());
}

std::int64_t SignInWaits::Now() const {
  if (clock_) {
    return clock_();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t SignInWaits::WaitLeft(const std::string& address) {
  const std::int64_t now = Now();
  // An address without a row gives 0, which makes the difference negative and the answer 0. With
  // 1001 ms left, (1001 + 999) / 1000 gives 2 s.
  const std::int64_t next = db_.Run([&](ServerConnection& c) {
    return c.Integer("SELECT next_try FROM sign_in_waits WHERE address = $1", {SqlText{address}});
  });
  // Rounded up: a client that waits the seconds given is let in.
  return std::max<std::int64_t>((next - now + 999) / 1000, 0);
}

std::int64_t SignInWaits::Failed(const std::string& address) {
  const std::int64_t now = Now();
  return db_.Run([&](ServerConnection& c) {
    c.Execute("DELETE FROM sign_in_waits WHERE next_try < $1", {now - kForgottenAfterMs});
    // One statement, so that two wrong tries at once count twice. Run again after a lost
    // connection, it counts one try more: the address waits a little longer, no shorter.
    c.Execute(
        "INSERT INTO sign_in_waits (address, failures, next_try) VALUES ($1, 1, $2) "
        "ON CONFLICT (address) DO UPDATE SET failures = sign_in_waits.failures + 1",
        {SqlText{address}, now + SignInWaitSeconds(1) * 1000});
    const std::int64_t failures =
        c.Integer("SELECT failures FROM sign_in_waits WHERE address = $1", {SqlText{address}});
    // The insert sets a wait only for a new row. A third failure reads back 3 here and moves
    // next_try to now + 4000.
    c.Execute("UPDATE sign_in_waits SET next_try = $2 WHERE address = $1",
              {SqlText{address}, now + SignInWaitSeconds(failures) * 1000});
    return failures;
  });
}

void SignInWaits::Succeeded(const std::string& address) {
  db_.Run([&](ServerConnection& c) {
    c.Execute("DELETE FROM sign_in_waits WHERE address = $1", {SqlText{address}});
  });
}

}  // namespace kelvo::web
