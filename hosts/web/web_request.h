// WebRequest: one HTTP request as an adapter (an HTTP server, a CGI program, a test) hands
// it to the web application: method, path below the application's root, raw query, the
// headers the application reads, the server variables the page's Request shows, and the
// body, read only when a route takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/request_record.h"

namespace kelvo::web {

// How a body read ended.
struct BodyRead {
  enum class Outcome { kComplete, kTooLarge, kBroken } outcome = Outcome::kComplete;
  std::string message;  // for kBroken: what went wrong, for the person
};

// Reads the request body as the transport delivers it.
class RequestBody {
 public:
  virtual ~RequestBody() = default;
  // Appends the whole body to `body`, refusing (kTooLarge) as soon as it passes `limit`
  // bytes. A reader that knows the length sizes the buffer once.
  virtual BodyRead ReadAll(std::vector<std::uint8_t>& body, std::uint64_t limit) = 0;
};

struct WebRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // decoded, below the application's root: "/", "/files", ...
  std::string query;   // raw, still percent-encoded, without the "?"
  std::string accept;  // the Accept header
  std::string range;   // the Range header, "" when none
  std::optional<std::string> content_length;  // the declared length as sent, when sent
  // The server variables and raw query string as the script host shows them; the
  // application adds the body and CONTENT_LENGTH.
  host::RequestRecord variables;
  RequestBody* body = nullptr;  // null: no body held for the application
  // A body follows that the adapter hands to a sink piece by piece (Application::OpenSink)
  // instead of holding it.
  bool body_follows = false;
};

}  // namespace kelvo::web
