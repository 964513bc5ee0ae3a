/*
 * Checks the operator's password and where a request comes from. Check takes the password out of
 * the Authorization header with BasicPassword and asks the record chosen by Record how long the
 * address must still wait. Only when no wait is left does it compare with SameSecret, and it then
 * tells the record how the try went. SameOrigin and FromAnotherSite are separate tests on the
 * request's headers and know nothing of the password.
 */
#include "web/operator_access.h"

#include <exception>
#include <optional>

#include "web/page_settings.h"

namespace kelvo::web {

namespace {

// A variable that is missing reads as "", so the callers treat missing and empty alike.
std::string Variable(const WebRequest& r, const char16_t* name) {
  auto it = r.variables.server_variables.find(name);
  return it == r.variables.server_variables.end() ? std::string() : TextBytes(it->second);
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

// Collects six bits per character and gives out a byte once eight are there. "Qg==" is 16 and 32,
// so the buffer holds 1056 in 12 bits; shifted right by 4 that is 66, "B", and the 4 bits left
// over are dropped at the "=".
std::optional<std::string> Base64Decode(std::string_view in) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') {
      break;
    }
    int v = Base64Value(c);
    if (v < 0) {
      return std::nullopt;
    }
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// "scheme://host[:port][/...]" -> "host[:port]".
std::string Authority(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) {
    return {};
  }
  url.remove_prefix(start + 3);
  return std::string(url.substr(0, url.find('/')));
}

}  // namespace

bool SameSecret(std::string_view given, std::string_view secret) {
  if (secret.empty()) {
    return false;
  }
  // The length goes into diff because the index below wraps round: "abab" against the secret "ab"
  // matches in every byte and fails by this bit alone.
  unsigned diff = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i]) ^
            static_cast<unsigned char>(secret[i % secret.size()]);
  }
  return diff == 0;
}

std::optional<std::string> BasicPassword(std::string_view authorization) {
  constexpr std::string_view kScheme = "Basic ";
  if (authorization.size() <= kScheme.size() ||
      !EqualsIgnoreCase(TextFromAscii(authorization.substr(0, kScheme.size())),
                        TextFromAscii(kScheme))) {
    return std::nullopt;
  }
  auto decoded = Base64Decode(authorization.substr(kScheme.size()));
  if (!decoded) {
    return std::nullopt;
  }
  // The first colon ends the user name, so a password may hold colons itself: "a:b:c" gives "b:c".
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  return decoded->substr(colon + 1);
}

// Asks for the shared record anew on each call, so a failure now does not keep later requests from
// using it.
SignInRecord& OperatorAccess::Record() {
  if (shared_) {
    try {
      return shared_();
    } catch (const std::exception&) {
      // The data directory cannot be made: the waits stay in memory.
    }
  }
  return throttle_;
}

SignInCheck OperatorAccess::Check(const WebRequest& request) {
  if (!enabled()) {
    return {};
  }
  auto password = BasicPassword(Variable(request, u"HTTP_AUTHORIZATION"));
  if (!password) {
    return {};
  }
  const std::string address = Variable(request, u"REMOTE_ADDR");
  SignInRecord* record = &Record();
  std::int64_t wait = 0;
  try {
    wait = record->WaitLeft(address);
  } catch (const std::exception&) {
    // The database cannot be used (its failure is logged): the waits stay in memory.
    record = &throttle_;
    wait = record->WaitLeft(address);
  }
  // Comes before the comparison, so even the right password is refused during a wait, and the
  // refused try is not reported to the record as a failure.
  if (wait > 0) {
    if (log_) {
      log_("an operator sign-in from " + address + " came " + std::to_string(wait) +
           " s before its wait ended: not checked");
    }
    return {.state = SignInCheck::State::kTooSoon, .wait_seconds = wait};
  }
  if (SameSecret(*password, password_)) {
    record->Succeeded(address);
    return {.state = SignInCheck::State::kSignedIn};
  }
  const std::int64_t failures = record->Failed(address);
  wait = SignInWaitSeconds(failures);
  if (log_) {
    log_("a wrong operator password from " + address + " (" + std::to_string(failures) +
         " in a row): its next try waits " + std::to_string(wait) + " s");
  }
  return {.state = SignInCheck::State::kWrong, .wait_seconds = wait};
}

bool OperatorAccess::SameOrigin(const WebRequest& request) {
  // Browsers say where a request comes from themselves, and no page can change it; the
  // pages' "no-referrer" policy makes their Origin "null", so this is what they go by.
  const std::string site = Variable(request, u"HTTP_SEC_FETCH_SITE");
  if (!site.empty()) {
    return site == "same-origin";
  }
  const std::string host = Variable(request, u"HTTP_HOST");
  if (host.empty()) {
    return false;
  }
  const std::string origin = Variable(request, u"HTTP_ORIGIN");
  // An Origin of "null" names no host, so the decision falls to the Referer.
  if (!origin.empty() && origin != "null") {
    return Authority(origin) == host;
  }
  const std::string referer = Variable(request, u"HTTP_REFERER");
  return !referer.empty() && Authority(referer) == host;
}

// Not the opposite of SameOrigin: a request with none of these headers gets false from both. With
// Sec-Fetch-Site present, each value but "same-origin" counts as another site, "same-site"
// included.
bool OperatorAccess::FromAnotherSite(const WebRequest& request) {
  const std::string site = Variable(request, u"HTTP_SEC_FETCH_SITE");
  if (!site.empty()) {
    return site != "same-origin";
  }
  const std::string origin = Variable(request, u"HTTP_ORIGIN");
  if (origin.empty()) {
    return false;
  }
  const std::string host = Variable(request, u"HTTP_HOST");
  return origin == "null" || host.empty() || Authority(origin) != host;
}

}  // namespace kelvo::web
