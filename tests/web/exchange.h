// One request played through either adapter of the web application: over a loopback
// socket to the HTTP server adapter, or through the CGI adapter with its meta-variables
// and standard input. Both answers come back in one shape, so a test can hold them side by
// side.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/cgi_adapter.h"

namespace kelvo::testing {

struct Exchange {
  std::string method = "GET";
  std::string target = "/";  // path and query as sent; the path must need no decoding
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // A Content-Length that differs from the body's (a body that is never sent).
  std::optional<std::string> declared_length = {};
  // The client's address under CGI (REMOTE_ADDR); "127.0.0.1" when empty.
  std::string remote_addr = {};
};

struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits a head ("Status: 200 OK" or "HTTP/1.1 200 OK", then header lines) from its body.
inline Answer ParseAnswer(const std::string& raw, bool cgi) {
  Answer a;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) throw std::runtime_error("no end of the head in: " + raw);
  std::istringstream head(raw.substr(0, end));
  std::string line;
  bool first = true;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (first && !cgi) {
      a.status = std::stoi(line.substr(line.find(' ') + 1, 3));
    } else if (colon != std::string::npos) {
      std::string name = Lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (cgi && name == "status") {
        a.status = std::stoi(value.substr(0, 3));
      } else {
        a.headers[name] = value;
      }
    }
    first = false;
  }
  a.body = raw.substr(end + 4);
  return a;
}

inline std::string DeclaredLength(const Exchange& e) {
  return e.declared_length ? *e.declared_length : std::to_string(e.body.size());
}

// Sends `raw` on a fresh connection and reads the answer to the end of the connection (the
// server takes one request per connection).
// A connection to the server on loopback `port`; throws when there is none.
inline int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot connect to the server");
  }
  return fd;
}

inline Answer OverHttpRaw(int port, const std::string& raw) {
  int fd = ConnectLoopback(port);
  for (size_t sent = 0; sent < raw.size();) {
    ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fd);
  return ParseAnswer(got, false);
}

inline Answer OverHttp(int port, const Exchange& e) {
  std::string raw = e.method + " " + e.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : e.headers) raw += k + ": " + v + "\r\n";
  if (!e.body.empty() || e.declared_length) raw += "Content-Length: " + DeclaredLength(e) + "\r\n";
  return OverHttpRaw(port, raw + "\r\n" + e.body);
}

// The CGI meta-variables of the request: the script at the server's root, so that the
// application sees the same paths as behind the HTTP server.
inline tool::CgiEnvironment CgiVariables(const Exchange& e) {
  tool::CgiEnvironment env;
  size_t q = e.target.find('?');
  env["GATEWAY_INTERFACE"] = "CGI/1.1";
  env["REQUEST_METHOD"] = e.method;
  env["SCRIPT_NAME"] = "";
  env["PATH_INFO"] = e.target.substr(0, q);
  env["QUERY_STRING"] = q == std::string::npos ? "" : e.target.substr(q + 1);
  env["SERVER_PROTOCOL"] = "HTTP/1.1";
  env["REMOTE_ADDR"] = e.remote_addr.empty() ? "127.0.0.1" : e.remote_addr;
  if (!e.body.empty() || e.declared_length) env["CONTENT_LENGTH"] = DeclaredLength(e);
  for (const auto& [k, v] : e.headers) {
    std::string name = k;
    for (auto& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(c));
    env[name == "CONTENT_TYPE" ? name : "HTTP_" + name] = v;
  }
  return env;
}

inline Answer OverCgi(web::Application& app, const Exchange& e) {
  std::istringstream in(e.body);
  std::ostringstream out;
  tool::ServeCgi(app, CgiVariables(e), in, out);
  return ParseAnswer(out.str(), true);
}

}  // namespace kelvo::testing
