// kelvo serve: a small HTTP server with the upload page. Every POST /upload plays the page
// with a new Upload object bound to that request; objects share nothing, so requests run
// on the server's threads side by side.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "kelvo/command.h"
#include "kelvo/host_options.h"
#include "kelvo/html_text.h"
#include "kelvo/http_request.h"
#include "kelvo/page_host.h"
#include "kelvo/upload_page.h"

namespace kelvo::tool {

namespace {

// TotalBytes is a 32-bit count: no body can be longer.
constexpr std::uint64_t kLargestBody = 0x7FFFFFFF;
constexpr std::uint64_t kDefaultMaxBody = 100ull * 1024 * 1024;
// httplib sees a multipart body only as form parts; the page needs its bytes as they came.
// The Content-Type of an upload is moved here before httplib reads the body.
constexpr const char* kHeldContentType = "Kelvo-Held-Content-Type";

constexpr const char* kHelp = R"(usage: kelvo serve [OPTIONS]

An HTTP server with an upload page. GET / is the page, POST /upload plays it (a new
Upload object per request), GET /files lists what is stored.

Server:
  --listen ADDR:PORT    where to listen (default 127.0.0.1:8080; port 0 picks a free
                        one; [::1]:PORT for IPv6). Anything but a loopback address lets
                        everyone who can reach it upload.
  --max-body BYTES      largest request body taken (default 104857600); larger ones
                        are refused with 413 before they are read
  --threads N           requests served at once (default 8)
)";

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::uint64_t max_body = kDefaultMaxBody;
  int threads = 8;
  PageHostOptions page;
};

std::uint64_t Number(const std::string& flag, const std::string& v, std::uint64_t max) {
  if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument(flag + " takes a number, not '" + v + "'");
  }
  std::uint64_t n = std::stoull(v);
  if (n > max) {
    throw std::invalid_argument(flag + " is at most " + std::to_string(max));
  }
  return n;
}

void ParseListen(const std::string& v, ServeOptions& o) {
  size_t colon = v.rfind(':');
  if (colon == std::string::npos) {
    throw std::invalid_argument("--listen takes ADDR:PORT, not '" + v + "'");
  }
  std::string host = v.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) {
    throw std::invalid_argument(
        "--listen needs an address: 127.0.0.1:PORT, or 0.0.0.0:PORT for all");
  }
  o.host = host;
  o.port = static_cast<int>(Number("--listen's port", v.substr(colon + 1), 65535));
}

ServeOptions ParseOptions(const std::vector<std::string>& args) {
  ServeOptions o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& { return FlagValue(args, i); };
    if (a == "--listen") {
      ParseListen(value(), o);
    } else if (a == "--max-body") {
      o.max_body = Number(a, value(), kLargestBody);
    } else if (a == "--threads") {
      o.threads = static_cast<int>(Number(a, value(), 1024));
      if (o.threads < 1) {
        throw std::invalid_argument("--threads takes at least 1");
      }
    } else if (!TakeHostOption(o.page, args, i)) {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  return o;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string RawQuery(const httplib::Request& req) {
  size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

bool WantsJson(const httplib::Request& req) {
  return req.get_header_value("Accept").find("application/json") != std::string::npos;
}

class Server {
 public:
  Server(ServeOptions options, PageHost& host) : o_(std::move(options)), host_(host) {}

  httplib::Server& http() { return svr_; }

  void Install() {
    svr_.new_task_queue = [n = o_.threads] {
      return new httplib::ThreadPool(static_cast<size_t>(n));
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
    svr_.set_payload_max_length(o_.max_body);
    svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return PreRoute(const_cast<httplib::Request&>(req), res);
    });
    svr_.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
          if (TooLarge(req)) {
            Refuse413(res);
            return 413;
          }
          return 100;
        });
    svr_.Get("/", [this](const httplib::Request& req, httplib::Response& res) { Page(req, res); });
    svr_.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(StyleCss(), "text/css; charset=utf-8");
    });
    svr_.Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(PageJs(), "text/javascript; charset=utf-8");
    });
    svr_.Get("/upload",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/", 303); });
    svr_.Post("/upload",
              [this](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) { Upload(req, res, reader); });
    svr_.Get("/files",
             [this](const httplib::Request& req, httplib::Response& res) { Files(req, res); });
    svr_.Get(R"(/files/disk/(.+))",
             [this](const httplib::Request& req, httplib::Response& res) { DiskFile(req, res); });
    svr_.Get(R"(/files/db/([0-9]{1,18}))",
             [this](const httplib::Request& req, httplib::Response& res) { DbFile(req, res); });
    svr_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) {
        return;
      }
      std::string text = res.status == 404 ? "There is nothing at " + req.path + "."
                                           : "The request could not be served (" +
                                                 std::to_string(res.status) + ").";
      Html(res, HtmlDocument("Kelvo Upload", ErrorPageHtml(res.status, text, Links("")), "/"));
    });
    svr_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::lock_guard lock(LogMutex());
      std::cerr << req.remote_addr << " \"" << req.method << " " << req.path << "\" " << res.status
                << "\n";
    });
  }

 private:
  static std::mutex& LogMutex() {
    static std::mutex m;
    return m;
  }

  static ResultLinks Links(const std::string& query) {
    return {query.empty() ? "/" : "/?" + query, "/files", "/files/"};
  }

  static void Html(httplib::Response& res, const std::string& html) {
    for (const auto& [k, v] : HtmlSecurityHeaders()) {
      res.set_header(k.c_str(), v);
    }
    res.set_content(html, "text/html; charset=utf-8");
  }

  bool TooLarge(const httplib::Request& req) const {
    if (!req.has_header("Content-Length")) {
      return false;
    }
    const std::string v = req.get_header_value("Content-Length");
    if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    return std::stoull(v) > o_.max_body;
  }

  void Refuse413(httplib::Response& res) const {
    res.status = 413;
    res.set_header("Connection", "close");
    Html(res, HtmlDocument("Kelvo Upload",
                           ErrorPageHtml(413,
                                         "The request body is larger than this server takes (" +
                                             std::to_string(o_.max_body) + " bytes).",
                                         Links("")),
                           "/"));
  }

  httplib::Server::HandlerResponse PreRoute(httplib::Request& req, httplib::Response& res) {
    // A client's own header of this name would pass for the real content type: drop it.
    req.headers.erase(kHeldContentType);
    if (req.method != "POST") {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (TooLarge(req)) {
      Refuse413(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == "/upload") {
      auto it = req.headers.find("Content-Type");
      if (it != req.headers.end()) {
        std::string held = it->second;
        req.headers.erase("Content-Type");
        req.headers.emplace(kHeldContentType, held);
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void Page(const httplib::Request& req, httplib::Response& res) {
    std::string query = RawQuery(req);
    UploadPageInput in;
    in.upload_url = "/upload";
    in.page_url = "/";
    in.files_url = "/files";
    in.max_body = o_.max_body;
    in.locked = o_.page.lock_settings;
    try {
      in.settings = SettingsFor(o_.page, query);
    } catch (const std::invalid_argument& e) {
      in.settings = o_.page.settings;
      in.message_html = EscapeHtml(e.what());
      res.status = 400;
    }
    in.passthrough = PassthroughPairs(query);
    Html(res, HtmlDocument("Kelvo Upload", UploadPageHtml(in), "/"));
  }

  // The body as it came, held once: read straight into the buffer the request record
  // keeps, sized by Content-Length when the client gave one.
  bool ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
                std::vector<std::uint8_t>& body, bool& too_large) {
    if (req.has_header("Content-Length")) {
      body.reserve(static_cast<size_t>(std::min<std::uint64_t>(
          req.get_header_value<std::uint64_t>("Content-Length"), o_.max_body)));
    }
    return reader([&](const char* data, size_t n) {
      if (body.size() + n > o_.max_body) {
        too_large = true;
        return false;
      }
      body.insert(body.end(), data, data + n);
      return true;
    });
  }

  std::shared_ptr<host::RequestRecord> Record(const httplib::Request& req,
                                              std::vector<std::uint8_t>&& body) {
    auto record = std::make_shared<host::RequestRecord>();
    record->body = std::make_shared<const std::vector<std::uint8_t>>(std::move(body));
    size_t q = req.target.find('?');
    SetRequestLine(*record, req.method, req.target.substr(0, q), RawQuery(req),
                   "HTTP/" + req.version.substr(5));
    for (const auto& [name, value] : req.headers) {
      if (name == "Content-Length" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
          name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
        continue;
      }
      AddHeaderVariable(*record, name == kHeldContentType ? "Content-Type" : name, value);
    }
    SetContentLength(*record);
    auto& v = record->server_variables;
    v[u"REMOTE_ADDR"] = HostText(req.remote_addr);
    v[u"REMOTE_PORT"] = TextFromAscii(std::to_string(req.remote_port));
    v[u"SERVER_NAME"] = HostText(req.local_addr);
    v[u"SERVER_PORT"] = TextFromAscii(std::to_string(req.local_port));
    v[u"SCRIPT_NAME"] = u"/upload";
    return record;
  }

  void Upload(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
    std::string query = RawQuery(req);
    std::vector<std::uint8_t> body;
    bool too_large = false;
    if (!ReadBody(req, reader, body, too_large)) {
      if (too_large) {
        Refuse413(res);
      } else {
        res.status = 400;
        Html(res,
             HtmlDocument("Kelvo Upload",
                          ErrorPageHtml(400, "The request body could not be read.", Links(query)),
                          "/"));
      }
      return;
    }
    PageSettings settings;
    try {
      settings = SettingsFor(o_.page, query);
    } catch (const std::invalid_argument& e) {
      res.status = 400;
      Html(res, HtmlDocument("Kelvo Upload", ErrorPageHtml(400, e.what(), Links("")), "/"));
      return;
    }
    PageOutcome outcome;
    try {
      outcome = RunUploadPage(Record(req, std::move(body)), settings,
                              o_.page.script ? &*o_.page.script : nullptr, host_.Store());
    } catch (const std::exception& e) {
      res.status = 500;
      Html(res,
           HtmlDocument(
               "Kelvo Upload",
               ErrorPageHtml(500, std::string("The page failed: ") + e.what(), Links(query)), "/"));
      return;
    }
    if (WantsJson(req)) {
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-store");
      res.set_content(WriteJson(outcome.report) + "\n", "application/json; charset=utf-8");
      return;
    }
    Html(res,
         HtmlDocument(
             "Kelvo Upload result",
             ResultPageHtml(outcome, Links(ActionQuery(settings, PassthroughPairs(query)))), "/"));
  }

  void Files(const httplib::Request&, httplib::Response& res) {
    std::vector<database::BlobRow> rows;
    try {
      rows = host_.table().List();
    } catch (const std::exception& e) {
      std::lock_guard lock(LogMutex());
      std::cerr << "kelvo serve: " << e.what() << "\n";
    }
    Html(res, HtmlDocument("Kelvo Upload: stored files",
                           FilesPageHtml(host_.ListUploads(), rows, Links("")), "/"));
  }

  static void Attachment(httplib::Response& res, const std::string& name) {
    // Stored files are the uploaders' bytes: never shown inline, never sniffed.
    res.set_header("Content-Disposition", AttachmentDisposition(name));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    res.set_header("Cache-Control", "no-store");
  }

  void DiskFile(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    std::filesystem::path p = host_.UploadedFile(name);
    std::error_code ec;
    auto size = p.empty() ? 0 : std::filesystem::file_size(p, ec);
    auto in = p.empty() || ec ? nullptr : std::make_shared<std::ifstream>(p, std::ios::binary);
    if (!in || !*in) {
      res.status = 404;
      return;
    }
    Attachment(res, name);
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buf[1 << 16];
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buf,
                                        static_cast<std::streamsize>(std::min(length, sizeof buf)));
                               std::streamsize got = in->gcount();
                               return got > 0 && sink.write(buf, static_cast<size_t>(got));
                             });
  }

  void DbFile(const httplib::Request& req, httplib::Response& res) {
    database::BlobRow row;
    std::optional<std::string> data;
    try {
      data = host_.table().Data(std::stoll(req.matches[1]), &row);
    } catch (const std::exception&) {
      res.status = 500;
      return;
    }
    if (!data) {
      res.status = 404;
      return;
    }
    Attachment(res, row.file_name.empty() ? "upload-" + std::to_string(row.id) : row.file_name);
    // Moved, not copied: a row may hold a large file.
    res.body = std::move(*data);
    res.set_header("Content-Type", "application/octet-stream");
  }

  ServeOptions o_;
  PageHost& host_;
  httplib::Server svr_;
};

// Waits for SIGINT or SIGTERM on a thread of its own and stops the server; the requests
// in flight are finished before listen returns.
class StopOnSignal {
 public:
  explicit StopOnSignal(httplib::Server& svr) : svr_(svr) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);  // wakes the waiting thread when the server ends by itself
    // Blocked here, before the server makes its threads, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  void Start() {
    thread_ = std::thread([this] {
      int sig = 0;
      sigwait(&set_, &sig);
      if (!done_) {
        std::cerr << "kelvo serve: " << (sig == SIGINT ? "SIGINT" : "SIGTERM")
                  << ": stopping after the requests in flight\n";
        svr_.stop();
      }
    });
  }
  ~StopOnSignal() {
    done_ = true;
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGUSR1);
      thread_.join();
    }
  }

 private:
  httplib::Server& svr_;
  sigset_t set_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

int Run(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kHelp << "\n" << HostOptionsHelp() << "\n" << SettingFlagsHelp();
      return 0;
    }
  }
  ServeOptions o;
  try {
    o = ParseOptions(args);
  } catch (const std::exception& e) {
    std::cerr << "kelvo serve: " << e.what() << "\n";
    return 2;
  }
  std::unique_ptr<PageHost> host;
  try {
    host = std::make_unique<PageHost>(o.page.data_dir);
  } catch (const std::exception& e) {
    std::cerr << "kelvo serve: " << e.what() << "\n";
    return 1;
  }
  std::string listen_host = o.host;
  const int wanted_port = o.port;
  int port = o.port;
  Server server(std::move(o), *host);
  server.Install();
  StopOnSignal stopper(server.http());

  errno = 0;
  if (port == 0) {
    port = server.http().bind_to_any_port(listen_host);
    if (port < 0) {
      port = 0;
    }
  } else if (!server.http().bind_to_port(listen_host, port)) {
    port = 0;
  }
  if (port == 0) {
    int err = errno;
    std::cerr << "kelvo serve: cannot listen on " << listen_host << ":" << wanted_port << ": "
              << (err == EADDRINUSE
                      ? "the port is already in use (another server runs there; pick another with "
                        "--listen ADDR:PORT)"
                  : err != 0 ? std::strerror(err)
                             : "the address cannot be used")
              << "\n";
    return 1;
  }
  std::string shown =
      listen_host.find(':') != std::string::npos ? "[" + listen_host + "]" : listen_host;
  std::cout << "kelvo serve: http://" << shown << ":" << port << "/  (uploads in "
            << host->uploads().string() << ", database " << host->database().string() << ")"
            << std::endl;
  if (!IsLoopback(listen_host)) {
    std::cerr << "kelvo serve: warning: " << listen_host
              << " is not a loopback address: everyone who can reach it can upload\n";
  }
  stopper.Start();
  bool ok = server.http().listen_after_bind();
  std::cerr << "kelvo serve: stopped\n";
  return ok ? 0 : 1;
}

}  // namespace

KELVO_COMMAND("serve", "an HTTP server with the upload page (the main job)", Run);

}  // namespace kelvo::tool
