// WebResponse: the web application's answer, which an adapter writes out in its
// transport's form: status, content type, headers, and a body held whole or streamed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::web {

// A body read in pieces while it is sent (a stored file), so that it is never held whole.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `n` bytes at `offset` into `out`; answers how many, 0 at the end or on a
  // failure (the adapter then cuts the answer short).
  virtual size_t ReadAt(std::uint64_t offset, char* out, size_t n) = 0;
};

struct WebResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                        // the body, unless `stream` is set
  std::shared_ptr<ResponseStream> stream;  // a streamed body instead
  // For an answer that refuses the request: what went wrong, as plain text, so that the
  // answer can be given as JSON instead of HTML to a client that asks for JSON.
  std::string message;
  // What the server's access log adds to the request's line (an upload's outcome); words,
  // no line end.
  std::string log_note;

  std::uint64_t length() const { return stream ? stream->size() : body.size(); }
  // The value of header `name` (exact name), or "".
  std::string Header(const std::string& name) const;
};

// The reason phrase of an HTTP status ("OK", "Not Found", ...).
const char* ReasonPhrase(int status);

}  // namespace kelvo::web
