// OperatorAccess: who may delete stored files. Off unless the operator gives a password
// (kelvo serve --admin-password-file FILE); then the operator signs in with HTTP Basic
// (any user name, that password, compared in constant time) and every delete is a POST
// that must come from this server's own pages (the browser's Sec-Fetch-Site says
// same-origin; without it, its Origin, or else its Referer, names the host the request was
// sent to). Basic sends the password with every request, readable to
// anyone on the way: use it only over TLS from the web server in front. Wrong passwords
// from an address make its next try wait, longer after each (SignInThrottle).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "web/sign_in_throttle.h"
#include "web/web_request.h"

namespace kelvo::web {

// Compares in a time that depends on the length of `given` only, never on where the two
// first differ, so that timing the answers does not spell the password out.
bool SameSecret(std::string_view given, std::string_view secret);

// The password of an "Authorization: Basic ..." value, or nullopt when it is not one.
std::optional<std::string> BasicPassword(std::string_view authorization);

// What a request's credentials came to.
struct SignInCheck {
  enum class State {
    kNone,      // no password sent (or deleting is off)
    kSignedIn,  // the operator's password
    kWrong,     // another password: the address's next try waits
    kTooSoon,   // a try before the address's wait ended: not checked
  } state = State::kNone;
  std::int64_t wait_seconds = 0;  // kTooSoon, kWrong: how long the address must wait

  bool signed_in() const { return state == State::kSignedIn; }
};

class OperatorAccess {
 public:
  // Answers the record the waits are kept in (the server's database), or throws when it
  // cannot be had: then the process's own memory keeps them.
  using SharedRecord = std::function<SignInRecord&()>;

  OperatorAccess() = default;
  // `log` gets one line per wrong or refused try.
  OperatorAccess(std::string password, std::function<void(const std::string&)> log,
                 SharedRecord shared = {}, SignInThrottle::Clock clock = {})
      : password_(std::move(password)),
        log_(std::move(log)),
        shared_(std::move(shared)),
        throttle_(std::move(clock)) {}

  bool enabled() const { return !password_.empty(); }
  // Checks the request's password, unless its address must still wait.
  SignInCheck Check(const WebRequest& request);
  // The request comes from a page of the host it was sent to.
  static bool SameOrigin(const WebRequest& request);
  // The request carries a browser's marks of where it comes from (Sec-Fetch-Site, Origin)
  // and they name another site. A script's request without them is not from another site;
  // the API takes it with the operator's password alone.
  static bool FromAnotherSite(const WebRequest& request);

 private:
  std::string password_;
  // The record that keeps the waits: the shared one while it can be used.
  SignInRecord& Record();

  std::function<void(const std::string&)> log_;
  SharedRecord shared_;
  SignInThrottle throttle_;
};

}  // namespace kelvo::web
