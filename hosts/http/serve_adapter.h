// HttpServerAdapter: the web application behind an HTTP/1.1 server on a socket of its own
// (libmicrohttpd, kept out of this header). It only translates: each request becomes a
// WebRequest for Application::Handle and each WebResponse the server's answer, a stored
// file streamed.
//
// Connections are read by the server's event loop, never by the workers: a request reaches
// one of the `threads` workers only once its body has arrived whole, and bodies and unsent
// answers are held in memory only within a budget of `threads` x the largest body. The
// limits of ServeLimits hold for every client (ConnectionWatch keeps the deadlines and
// hands out the slots); the answers the server gives itself are 431 (header section too
// large), 501 (a transfer coding other than chunked), 503 (no slot, sent at the accept),
// 413 (a chunked body past the limit) and 400 (a malformed request or Content-Length).
// Each connection carries one request.
// Thread rules: Listen runs the server on the calling thread's behalf until Stop, which
// may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "http/clock.h"
#include "http/serve_limits.h"
#include "web/application.h"

namespace kelvo::http {

class HttpServerAdapter {
 public:
  // The deadlines of ServeLimits are read on `clock`.
  HttpServerAdapter(web::Application& app, const ServeLimits& limits,
                    const Clock& clock = SteadyClock());
  HttpServerAdapter(web::Application& app, int threads);
  ~HttpServerAdapter();
  HttpServerAdapter(const HttpServerAdapter&) = delete;
  HttpServerAdapter& operator=(const HttpServerAdapter&) = delete;

  // Binds to `host`:`port` (port 0: a free one). Answers the port, or 0 when the address
  // cannot be used (errno tells why).
  int Bind(const std::string& host, int port);
  // Serves until Stop: then takes no new connection and returns once every open one has
  // been answered and closed. False when the server could not run.
  bool Listen();
  void Stop();

  // The connections open now, those answered 503 included.
  std::size_t open_connections() const;

  // Whether a line per request is logged to standard error (on by default).
  void set_logging(bool on) { logging_ = on; }

 private:
  class Impl;
  bool logging_ = true;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::http
