/*
 * Carries one web request through CGI: it arrives as environment variables plus an input stream,
 * and the answer leaves as a header block and body on an output stream. ServeCgi copies the
 * variables into a WebRequest, attaches a CgiBody when the declared length is usable, and hands
 * the application's response to WriteCgiResponse. The body is not read up front; bytes leave the
 * input only when ReadAll is called. ProcessEnvironment builds the kind of map that ServeCgi and
 * MountAtScript take.
 */
#include "kelvo/cgi_adapter.h"

#include <istream>
#include <ostream>

#include "platform/codepage/codepage.h"
#include "web/raw_request.h"

extern char** environ;

namespace kelvo::tool {

namespace {

std::string Get(const CgiEnvironment& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// Exactly CONTENT_LENGTH bytes of standard input, into the buffer the request keeps.
class CgiBody : public web::RequestBody {
 public:
  CgiBody(std::istream& in, std::uint64_t length) : in_(in), length_(length) {}

  web::BodyRead ReadAll(std::vector<std::uint8_t>& body, std::uint64_t limit) override {
    // Checked before the resize, so a huge declared length allocates nothing.
    if (length_ > limit) {
      return {web::BodyRead::Outcome::kTooLarge, {}};
    }
    // Appends: bytes already in the buffer stay in front.
    const size_t start = body.size();
    body.resize(start + static_cast<size_t>(length_));
    size_t got = 0;
    while (got < length_ && in_) {
      in_.read(reinterpret_cast<char*>(body.data() + start + got),
               static_cast<std::streamsize>(length_ - got));
      got += static_cast<size_t>(in_.gcount());
    }
    // The stream ended early. The buffer is cut back to what arrived, so no zero padding from the
    // resize passes for body data.
    if (got < length_) {
      body.resize(start + got);
      return {web::BodyRead::Outcome::kBroken, "The body ended after " + std::to_string(got) +
                                                   " of its " + std::to_string(length_) +
                                                   " bytes."};
    }
    return {};
  }

 private:
  std::istream& in_;
  std::uint64_t length_;
};

bool IsMetaVariableName(std::string_view name) {
  return !name.empty() &&
         name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string_view::npos;
}

// Every meta-variable the server set, as the script host shows its server variables.
host::RequestRecord Variables(const CgiEnvironment& env) {
  host::RequestRecord record;
  for (const auto& [name, value] : env) {
    if (!IsMetaVariableName(name)) {
      continue;
    }
    // An allow list: other environment entries, such as PATH or HOME, do not reach the script's
    // server variables.
    if (name.rfind("HTTP_", 0) == 0 || name == "CONTENT_TYPE" || name.rfind("SERVER_", 0) == 0 ||
        name.rfind("REMOTE_", 0) == 0 || name == "REQUEST_METHOD" || name == "QUERY_STRING" ||
        name == "SCRIPT_NAME" || name == "PATH_INFO" || name == "GATEWAY_INTERFACE" ||
        name == "REQUEST_URI") {
      record.server_variables[codepage::BytesToText(name)] = codepage::BytesToText(value);
    }
  }
  record.query_string = codepage::BytesToText(Get(env, "QUERY_STRING"));
  record.SetContentType(codepage::BytesToText(Get(env, "CONTENT_TYPE")));
  record.server_variables[u"URL"] = codepage::BytesToText(Get(env, "SCRIPT_NAME"));
  return record;
}

}  // namespace

CgiEnvironment ProcessEnvironment() {
  CgiEnvironment env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    size_t eq = kv.find('=');
    // Splits at the first "=", so "A=b=c" gives A the value "b=c"; an entry with no name before
    // the "=" is skipped.
    if (eq != std::string_view::npos && eq > 0) {
      env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
    }
  }
  return env;
}

void MountAtScript(web::WebOptions& options, const CgiEnvironment& env) {
  options.base = Get(env, "SCRIPT_NAME");
  options.upload_path.clear();
}

void ServeCgi(web::Application& app, const CgiEnvironment& env, std::istream& in,
              std::ostream& out) {
  web::WebRequest request;
  request.method = Get(env, "REQUEST_METHOD");
  request.path = Get(env, "PATH_INFO");
  request.query = Get(env, "QUERY_STRING");
  request.accept = Get(env, "HTTP_ACCEPT");
  request.range = Get(env, "HTTP_RANGE");
  request.variables = Variables(env);
  // Without CONTENT_LENGTH there is no body, as RFC 3875 reads it.
  std::string length = Get(env, "CONTENT_LENGTH");
  // Declared at this level because request.body points into it until Handle returns.
  std::optional<CgiBody> body;
  if (!length.empty()) {
    request.content_length = length;
    // The largest 19-digit number is below 2^64, so stoull cannot overflow, and the digit check
    // keeps out signs and spaces that stoull would accept. Any other length leaves the request
    // without a body, though its text is still in content_length.
    if (length.size() <= 19 && length.find_first_not_of("0123456789") == std::string::npos) {
      body.emplace(in, std::stoull(length));
      request.body = &*body;
    }
  }
  WriteCgiResponse(app.Handle(request), request.method == "HEAD", out);
}

void WriteCgiResponse(const web::WebResponse& r, bool head, std::ostream& out) {
  std::string top =
      "Status: " + std::to_string(r.status) + " " + web::ReasonPhrase(r.status) + "\r\n";
  if (!r.content_type.empty()) {
    top += "Content-Type: " + r.content_type + "\r\n";
  }
  for (const auto& [k, v] : r.headers) {
    top.append(k).append(": ").append(v).append("\r\n");
  }
  // Sent for HEAD too, where the length is announced but no body follows.
  top += "Content-Length: " + std::to_string(r.length()) + "\r\n\r\n";
  out.write(top.data(), static_cast<std::streamsize>(top.size()));
  if (!head) {
    if (r.stream) {
      char buf[1 << 16];
      std::uint64_t at = 0;
      while (at < r.stream->size()) {
        size_t got = r.stream->ReadAt(at, buf, sizeof buf);
        // Without this stop a read that yields nothing would leave the offset unchanged and loop
        // forever.
        if (got == 0) {
          break;
        }
        out.write(buf, static_cast<std::streamsize>(got));
        at += got;
      }
    } else {
      out.write(r.body.data(), static_cast<std::streamsize>(r.body.size()));
    }
  }
  out.flush();
}

}  // namespace kelvo::tool
