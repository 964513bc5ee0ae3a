// HttpServerAdapter: the web application behind a small HTTP/1.1 server on a socket of
// its own (today cpp-httplib, kept out of this header so that another server library can
// take its place). It only translates: each request becomes a WebRequest for
// Application::Handle and each WebResponse the server's answer, a stored file streamed.
// Thread rules: requests are served on a pool of `threads` threads; Stop may be called
// from any thread.
#pragma once

#include <memory>
#include <string>

#include "web/application.h"

namespace kelvo::tool {

class HttpServerAdapter {
 public:
  HttpServerAdapter(web::Application& app, int threads);
  ~HttpServerAdapter();
  HttpServerAdapter(const HttpServerAdapter&) = delete;
  HttpServerAdapter& operator=(const HttpServerAdapter&) = delete;

  // Binds to `host`:`port` (port 0: a free one). Answers the port, or 0 when the address
  // cannot be used (errno tells why).
  int Bind(const std::string& host, int port);
  // Serves until Stop; the requests in flight are finished first. False when the server
  // could not run.
  bool Listen();
  void Stop();

  // Whether a request line is logged to standard error (on by default).
  void set_logging(bool on) { logging_ = on; }

 private:
  class Impl;
  bool logging_ = true;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::tool
