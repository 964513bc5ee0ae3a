// kelvo serve: the web application behind a small HTTP server. Every POST /upload plays the
// page with a new Upload object bound to that request; objects share nothing, so requests
// run on the server's threads side by side.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "http/log_sink.h"
#include "http/serve_adapter.h"
#include "kelvo/command.h"
#include "kelvo/host_options.h"
#include "kelvo/periodic_task.h"
#include "kelvo/stale_sweep.h"
#include "kelvo/web_options.h"

namespace kelvo::tool {

namespace {

constexpr std::chrono::hours kSweepInterval{1};

// What killed uploads left behind: the working files and kept copies in the upload
// directory (never throws), all of them at start, when none of this server's uploads runs,
// later those older than --stale-after; then pending rows of the upload table older than
// --stale-after (throws when the database cannot be used).
void SweepLeftovers(web::Application& app, SweepScope scope) {
  SweepUploadDirectory(app.Data().file_system(), app.Data().upload_path(), scope,
                       app.options().stale_after,
                       [&app](const std::string& line) { app.Log(line); });
  app.Sweep();
}

constexpr const char* kHelp = R"(usage: kelvo serve [OPTIONS]

An HTTP server with an upload page. GET / is the page, POST /upload plays it (a new
Upload object per request), GET /files lists what is stored.

Server:
  --listen ADDR:PORT    where to listen (default 127.0.0.1:8080; port 0 picks a free
                        one; [::1]:PORT for IPv6). Anything but a loopback address lets
                        everyone who can reach it upload.
  --threads N           requests processed at once (default 8); the bodies of the
                        others are held in memory only within a budget of N x
                        --max-body, the rest wait unread
  --connections N       connections read at once (default 256); at this limit a new
                        one takes the place of the slowest still sending its request,
                        or is answered 503 when none is slow
  --connections-per-address N
                        connections read at once from one client address (default 32;
                        behind a proxy every client has the proxy's address: raise it
                        to --connections there); one more is answered 503
  --max-header BYTES    largest request line and header section (default 65536);
                        a larger one is answered 431
  --max-header-fields N most header fields in one request (default 1000); more
                        are answered 431
  --header-timeout S    seconds from a connection's accept to the end of its header
                        section (default 10); a slower one is closed
  --min-body-rate B     bytes a second a body must arrive at, averaged over each
                        --rate-window (default 1024); a slower one is closed
  --rate-window S       seconds over which the body rate is averaged (default 30); a
                        body must also arrive whole within its length at the minimum
                        rate, plus one window
  --send-timeout S      seconds a client may take to read each 256 KiB of an answer
                        (default 60); a client that does not read is closed
)";

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  http::ServeLimits limits;
  web::WebOptions web;
};

std::chrono::milliseconds Seconds(const std::string& flag, const std::string& value) {
  auto n = NumberOption(flag, value, 86400);
  if (n < 1) {
    throw std::invalid_argument(flag + " takes at least 1");
  }
  return std::chrono::seconds(n);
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
  o.port = static_cast<int>(NumberOption("--listen's port", v.substr(colon + 1), 65535));
}

ServeOptions ParseOptions(const std::vector<std::string>& args) {
  ServeOptions o;
  o.web.log_name = "kelvo serve";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--listen") {
      ParseListen(FlagValue(args, i), o);
    } else if (a == "--threads") {
      o.limits.threads = static_cast<int>(NumberOption(a, FlagValue(args, i), 1024));
      if (o.limits.threads < 1) {
        throw std::invalid_argument("--threads takes at least 1");
      }
    } else if (a == "--connections") {
      o.limits.connections = NumberOption(a, FlagValue(args, i), 100000);
      if (o.limits.connections < 1) {
        throw std::invalid_argument("--connections takes at least 1");
      }
    } else if (a == "--max-header") {
      o.limits.max_header = NumberOption(a, FlagValue(args, i), std::uint64_t{16} << 20);
      if (o.limits.max_header < 1024) {
        throw std::invalid_argument("--max-header takes at least 1024");
      }
    } else if (a == "--max-header-fields") {
      o.limits.max_header_fields = NumberOption(a, FlagValue(args, i), 100000);
      if (o.limits.max_header_fields < 16) {
        throw std::invalid_argument("--max-header-fields takes at least 16");
      }
    } else if (a == "--header-timeout") {
      o.limits.header_timeout = Seconds(a, FlagValue(args, i));
    } else if (a == "--min-body-rate") {
      o.limits.min_body_rate = NumberOption(a, FlagValue(args, i), 1ull << 40);
    } else if (a == "--rate-window") {
      o.limits.rate_window = Seconds(a, FlagValue(args, i));
    } else if (a == "--connections-per-address") {
      o.limits.connections_per_address = NumberOption(a, FlagValue(args, i), 100000);
      if (o.limits.connections_per_address < 1) {
        throw std::invalid_argument("--connections-per-address takes at least 1");
      }
    } else if (a == "--send-timeout") {
      o.limits.send_timeout = Seconds(a, FlagValue(args, i));
    } else if (!TakeWebOption(o.web, args, i)) {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  return o;
}

// Whether the operator named the data directory (else it is ./var of the working directory).
bool DataGiven(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--data") != args.end();
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Waits for SIGINT or SIGTERM on a thread of its own and stops the server; the requests
// in flight are finished before Listen returns.
class StopOnSignal {
 public:
  explicit StopOnSignal(http::HttpServerAdapter& server) : server_(server), set_(Signals()) {}
  static void Block() {
    sigset_t set = Signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  void Start() {
    thread_ = std::thread([this] {
      int sig = 0;
      sigwait(&set_, &sig);
      if (!done_) {
        http::WriteLogLine(std::string("kelvo serve: ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                           ": stopping after the requests in flight");
        server_.Stop();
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
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  static sigset_t Signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);  // wakes the waiting thread when the server ends by itself
    return set;
  }

  http::HttpServerAdapter& server_;
  sigset_t set_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

int Run(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kHelp << "\n" << WebOptionsHelp() << "\n" << web::SettingFlagsHelp();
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
  // The application's lines and the server's go to one log, whole lines, escaped.
  o.web.log_sink = [](const std::string& line) { http::WriteLogLine(line); };
  web::Application app(o.web);
  web::DataDirectory* data = nullptr;
  try {
    // The component's file system is one for the whole process: hand it over now, before
    // any request thread asks for it.
    ApplyDriveMappings({}, o.web.durability);
    data = &app.Data();
    // A database that cannot be used is the operator's to fix now, not the first uploader's.
    data->database().MakeTables();
    SweepLeftovers(app, SweepScope::kAtStart);
  } catch (const std::exception& e) {
    std::cerr << "kelvo serve: " << e.what() << "\n";
    return 1;
  }
  if (data->database().holds_password()) {
    std::cerr << "kelvo serve: warning: the --database connection string holds a password, "
                 "which other users of this machine can read in the process list; keep it in a "
                 "password file instead (passfile=FILE or PGPASSFILE)\n";
  }
  // A body up to 32 MiB is taken from the heap and its memory kept for the next one, instead
  // of being mapped, faulted in page by page and unmapped again for every request; the
  // bodies held at once stay within the body budget either way.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // The server makes its threads now: the stop signals are blocked first, so that only the
  // waiting thread of StopOnSignal ever takes them.
  StopOnSignal::Block();
  http::HttpServerAdapter server(app, o.limits);
  StopOnSignal stopper(server);

  errno = 0;
  const int port = server.Bind(o.host, o.port);
  if (port == 0) {
    int err = errno;
    std::cerr << "kelvo serve: cannot listen on " << o.host << ":" << o.port << ": "
              << (err == EADDRINUSE
                      ? "the port is already in use (another server runs there; pick another with "
                        "--listen ADDR:PORT)"
                  : err != 0 ? std::strerror(err)
                             : "the address cannot be used")
              << "\n";
    return 1;
  }
  std::string shown = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  std::cout << "kelvo serve: http://" << shown << ":" << port << "/  (uploads in "
            << data->uploads().string() << ", database " << data->database_shown() << ")"
            << std::endl;
  if (!DataGiven(args)) {
    std::cout << "kelvo serve: no --data given: the uploaded files are kept in "
              << data->uploads().string() << " (and the database beside them) under ./"
              << o.web.data_dir << " of the working directory; --data DIR keeps them in DIR"
              << std::endl;
  }
  if (!IsLoopback(o.host)) {
    std::cerr << "kelvo serve: warning: " << o.host
              << " is not a loopback address: everyone who can reach it can upload\n";
  }
  if (o.web.open_settings) {
    std::cerr << "kelvo serve: warning: --open-settings: every visitor may change the page "
                 "settings (extensions, quota, names, where files go)\n";
  }
  stopper.Start();
  PeriodicTask sweep(
      kSweepInterval, [&app] { SweepLeftovers(app, SweepScope::kStale); },
      [](const char* what) {
        http::WriteLogLine(std::string("kelvo serve: the hourly sweep failed: ") + what);
      });
  bool ok = server.Listen();
  http::WriteLogLine("kelvo serve: stopped");
  return ok ? 0 : 1;
}

}  // namespace

KELVO_COMMAND("serve", "an HTTP server with the upload page (the main job)", Run);

}  // namespace kelvo::tool
