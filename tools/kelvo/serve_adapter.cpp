#include "kelvo/serve_adapter.h"

#include <httplib.h>

#include <iostream>
#include <mutex>

#include "web/raw_request.h"

namespace kelvo::tool {

namespace {

// httplib sees a multipart body only as form parts; the page needs its bytes as they came.
// The Content-Type of a request with a body is moved here before httplib reads the body.
constexpr const char* kHeldContentType = "Kelvo-Held-Content-Type";
// The route pattern that hands every path to the application.
constexpr const char* kEveryPath = "(.*)";

std::string RawQuery(const httplib::Request& req) {
  size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

// The body through httplib's reader, cut off at the limit.
class HttplibBody : public web::RequestBody {
 public:
  explicit HttplibBody(const httplib::ContentReader& reader) : reader_(reader) {}

  web::BodyRead ReadAll(std::vector<std::uint8_t>& body, std::uint64_t limit) override {
    bool too_large = false;
    const bool complete = reader_([&](const char* data, size_t n) {
      if (body.size() + n > limit) {
        too_large = true;
        return false;
      }
      body.insert(body.end(), data, data + n);
      return true;
    });
    if (too_large) {
      return {web::BodyRead::Outcome::kTooLarge, {}};
    }
    if (!complete) {
      return {web::BodyRead::Outcome::kBroken, "The request body could not be read."};
    }
    return {};
  }

 private:
  const httplib::ContentReader& reader_;
};

// The server variables the page's Request shows: the request line, every header as
// HTTP_NAME (Content-Type as CONTENT_TYPE), the two ends of the connection.
host::RequestRecord Variables(const httplib::Request& req) {
  host::RequestRecord record;
  size_t q = req.target.find('?');
  web::SetRequestLine(record, req.method, req.target.substr(0, q), RawQuery(req),
                      "HTTP/" + req.version.substr(5));
  for (const auto& [name, value] : req.headers) {
    if (name == "Content-Length" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
        name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
      continue;
    }
    web::AddHeaderVariable(record, name == kHeldContentType ? "Content-Type" : name, value);
  }
  auto& v = record.server_variables;
  v[u"REMOTE_ADDR"] = web::HostText(req.remote_addr);
  v[u"REMOTE_PORT"] = TextFromAscii(std::to_string(req.remote_port));
  v[u"SERVER_NAME"] = web::HostText(req.local_addr);
  v[u"SERVER_PORT"] = TextFromAscii(std::to_string(req.local_port));
  v[u"SCRIPT_NAME"] = u"/upload";
  return record;
}

web::WebRequest ToWebRequest(const httplib::Request& req) {
  web::WebRequest w;
  w.method = req.method;
  w.path = req.path;
  w.query = RawQuery(req);
  w.accept = req.get_header_value("Accept");
  if (req.has_header("Content-Length")) {
    w.content_length = req.get_header_value("Content-Length");
  }
  w.variables = Variables(req);
  return w;
}

// Only what the application reads to refuse a body before it is read.
web::WebRequest DeclaredBody(const httplib::Request& req) {
  web::WebRequest w;
  w.method = req.method;
  w.path = req.path;
  w.accept = req.get_header_value("Accept");  // a refusal answers JSON when JSON is asked for
  if (req.has_header("Content-Length")) {
    w.content_length = req.get_header_value("Content-Length");
  }
  return w;
}

void Write(web::WebResponse r, httplib::Response& res) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) {
    res.set_header(k.c_str(), v);
  }
  if (r.stream) {
    auto stream = r.stream;
    res.set_content_provider(static_cast<size_t>(stream->size()), r.content_type.c_str(),
                             [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buf[1 << 16];
                               size_t got =
                                   stream->ReadAt(offset, buf, std::min(length, sizeof buf));
                               return got > 0 && sink.write(buf, got);
                             });
  } else {
    // Moved, not copied (set_content would copy it).
    if (!r.content_type.empty()) {
      res.set_header("Content-Type", r.content_type);
    }
    res.body = std::move(r.body);
  }
}

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

class HttpServerAdapter::Impl {
 public:
  Impl(web::Application& app, int threads, const bool& logging) : app_(app) {
    svr_.new_task_queue = [threads] {
      return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    // Address reuse for a quick restart, but no port sharing: a second server on a busy
    // port must fail to bind rather than silently take half of the connections.
    svr_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // One request per connection: a refused body is left unread, and nothing after it on
    // the connection could be trusted to be a request of its own.
    svr_.set_keep_alive_max_count(1);
    svr_.set_payload_max_length(app.options().max_body);
    svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return PreRoute(const_cast<httplib::Request&>(req), res);
    });
    svr_.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
          if (auto refused = app_.Refusal(DeclaredBody(req))) {
            Write(std::move(*refused), res);
            return res.status;
          }
          return 100;
        });
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
      Write(app_.Handle(ToWebRequest(req)), res);
    };
    auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
      web::WebRequest w = ToWebRequest(req);
      HttplibBody body(reader);
      w.body = &body;
      Write(app_.Handle(w), res);
    };
    svr_.Get(kEveryPath, plain);
    svr_.Options(kEveryPath, plain);
    svr_.Post(kEveryPath, with_body);
    svr_.Put(kEveryPath, with_body);
    svr_.Patch(kEveryPath, with_body);
    svr_.Delete(kEveryPath, with_body);
    // What httplib refuses itself (a malformed request, a body past the limit) gets the
    // application's error page too.
    svr_.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) {
        return;
      }
      int status = res.status;
      Write(app_.ErrorPage(status,
                           "The request could not be served (" + std::to_string(status) + ")."),
            res);
      res.status = status;
    });
    svr_.set_logger([&logging](const httplib::Request& req, const httplib::Response& res) {
      if (!logging) {
        return;
      }
      std::lock_guard lock(LogMutex());
      std::cerr << req.remote_addr << " \"" << req.method << " " << req.path << "\" " << res.status
                << "\n";
    });
  }

  httplib::Server& http() { return svr_; }

 private:
  httplib::Server::HandlerResponse PreRoute(httplib::Request& req, httplib::Response& res) {
    // A client's own header of this name would pass for the real content type: drop it.
    req.headers.erase(kHeldContentType);
    if (auto refused = app_.Refusal(DeclaredBody(req))) {
      Write(std::move(*refused), res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      auto it = req.headers.find("Content-Type");
      if (it != req.headers.end()) {
        std::string held = it->second;
        req.headers.erase("Content-Type");
        req.headers.emplace(kHeldContentType, held);
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  web::Application& app_;
  httplib::Server svr_;
};

HttpServerAdapter::HttpServerAdapter(web::Application& app, int threads)
    : impl_(std::make_unique<Impl>(app, threads, logging_)) {}

HttpServerAdapter::~HttpServerAdapter() = default;

int HttpServerAdapter::Bind(const std::string& host, int port) {
  auto& svr = impl_->http();
  if (port == 0) {
    int bound = svr.bind_to_any_port(host);
    return bound < 0 ? 0 : bound;
  }
  return svr.bind_to_port(host, port) ? port : 0;
}

bool HttpServerAdapter::Listen() { return impl_->http().listen_after_bind(); }

void HttpServerAdapter::Stop() { impl_->http().stop(); }

}  // namespace kelvo::tool
