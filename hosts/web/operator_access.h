// OperatorAccess: who may delete stored files. Off unless the operator gives a password
// (kelvo serve --admin-password-file FILE); then the operator signs in with HTTP Basic
// (any user name, that password, compared in constant time) and every delete is a POST
// that must come from this server's own pages (the browser's Sec-Fetch-Site says
// same-origin; without it, its Origin, or else its Referer, names the host the request was
// sent to). Basic sends the password with every request, readable to
// anyone on the way: use it only over TLS from the web server in front.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/web_request.h"

namespace kelvo::web {

// Compares in a time that depends on the length of `given` only, never on where the two
// first differ, so that timing the answers does not spell the password out.
bool SameSecret(std::string_view given, std::string_view secret);

// The password of an "Authorization: Basic ..." value, or nullopt when it is not one.
std::optional<std::string> BasicPassword(std::string_view authorization);

class OperatorAccess {
 public:
  OperatorAccess() = default;
  explicit OperatorAccess(std::string password) : password_(std::move(password)) {}

  bool enabled() const { return !password_.empty(); }
  // The request carries the operator's password.
  bool SignedIn(const WebRequest& request) const;
  // The request comes from a page of the host it was sent to.
  static bool SameOrigin(const WebRequest& request);
  // The request carries a browser's marks of where it comes from (Sec-Fetch-Site, Origin)
  // and they name another site. A script's request without them is not from another site;
  // the API takes it with the operator's password alone.
  static bool FromAnotherSite(const WebRequest& request);

 private:
  std::string password_;
};

}  // namespace kelvo::web
