#include "http/serve_adapter.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "http/body_budget.h"
#include "http/connection_watch.h"
#include "http/listen_socket.h"
#include "http/log_sink.h"
#include "http/mhd_response.h"
#include "http/request_framing.h"
#include "http/worker_pool.h"
#include "platform/automation/ascii_text.h"
#include "platform/codepage/codepage.h"
#include "web/body_sink.h"
#include "web/raw_request.h"

namespace kelvo::http {

namespace {

// The memory of one connection: the event loop reads a body in pieces of up to half of it
// (the connection's read buffer), which grows in steps of kReadStep while the header
// section arrives.
constexpr size_t kConnectionMemory = size_t{256} * 1024;
constexpr size_t kReadStep = size_t{64} * 1024;
// What the library keeps per header field beside its bytes (a list entry), with room.
constexpr size_t kFieldIndexBytes = 64;
// A chunked body, whose length is not known, grows its buffer in steps of at least this;
// a declared one starts with this much (or its length).
constexpr size_t kChunkedStep = size_t{1024} * 1024;
constexpr size_t kFirstBodyBuffer = 4096;
// After a chunked body passes the limit, this much more of it is read and dropped so that a
// client that sent a little too much still reads the 413; past it the connection is closed.
constexpr std::uint64_t kDroppedAfterRefusal = std::uint64_t{1024} * 1024;
// Threads of the event loop: each reads its share of the connections.
constexpr int kMaxEventThreads = 4;
// An idle connection (nothing sent or read at all) is closed after this; the header and
// body deadlines are tighter and are the watch's.
constexpr unsigned kIdleSeconds = 120;

// One request from its request line to its answer. Owned by the server's event loop: made
// when the request line arrives, freed when the request is complete.
struct Exchange {
  enum class State {
    kNew,        // the request line has arrived
    kReading,    // the body arrives (suspended while its next piece waits for the budget)
    kDropping,   // a chunked body passed the limit: the rest is dropped, then 413
    kOpening,    // suspended while a worker opens the sink of a body taken as it arrives
    kStreaming,  // such a body arrives, each piece handed to the sink
    kWorking,    // suspended while a worker runs the page
    kAnswered,   // the worker's answer is ready to be sent
  };

  MHD_Connection* connection = nullptr;
  ConnectionWatch::Entry* entry = nullptr;
  State state = State::kNew;
  std::string target;  // as sent: path and raw query
  web::WebRequest request;
  bool has_body = false;
  std::uint64_t declared = 0;  // the Content-Length; 0 for a chunked body
  BodyBudget::Holder share;    // the body's buffer, then its answer, counted against the budget
  std::uint64_t dropped = 0;
  std::vector<std::uint8_t> body;
  std::unique_ptr<web::BodySink> sink;  // kStreaming: where the body's pieces go
  bool just_opened = false;             // the sink was opened and no call has come since
  std::optional<web::WebResponse> response;
  // For the access line.
  std::string remote;  // the client's address
  int status = 0;      // the status sent
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint64_t bytes_in = 0;               // body bytes received
  std::atomic<std::uint64_t> bytes_out{0};  // body bytes handed to the library
  std::string note;                         // the application's word on it (an upload's outcome)

  // The body budget may wake a waiting body on another thread before its connection has
  // been suspended: both sides decide under this lock.
  std::mutex wait_mutex;
  bool waiting = false;    // a piece waits for the budget
  bool suspended = false;  // the connection is suspended for it
};

// The body, already read whole by the event loop, handed over without a copy.
class HeldBody : public web::RequestBody {
 public:
  explicit HeldBody(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  web::BodyRead ReadAll(std::vector<std::uint8_t>& body, std::uint64_t limit) override {
    if (bytes_.size() > limit) {
      return {web::BodyRead::Outcome::kTooLarge, {}};
    }
    if (body.empty()) {
      body.swap(bytes_);
    } else {
      body.insert(body.end(), bytes_.begin(), bytes_.end());
    }
    return {};
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

std::string AddressText(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = "";
  if (sa && sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  } else if (sa && sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  }
  return text;
}

int PortOf(const sockaddr* sa) {
  if (sa && sa->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  }
  if (sa && sa->sa_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  }
  return 0;
}

struct HeaderList {
  HeaderFields fields;
};

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, size_t key_size,
                         const char* value, size_t value_size) {
  static_cast<HeaderList*>(cls)->fields.emplace_back(
      std::string(key, key_size), value ? std::string(value, value_size) : std::string());
  return MHD_YES;
}

void LogLine(const std::string& line) { WriteLogLine("kelvo serve: " + line); }

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// One line per request: when, who, what, the answer, the bytes each way, how long.
std::string AccessLine(const Exchange& ex) {
  const std::string path = ex.target.substr(0, ex.target.find('?'));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - ex.started);
  std::string line = UtcNow() + " " + (ex.remote.empty() ? "-" : ex.remote) + " \"" +
                     (ex.request.method.empty() ? "-" : ex.request.method) + " " + path + "\" " +
                     std::to_string(ex.status) + " in=" + std::to_string(ex.bytes_in) +
                     " out=" + std::to_string(ex.bytes_out.load()) + " " +
                     std::to_string(took.count()) + "ms";
  if (!ex.note.empty()) {
    line += " " + ex.note;
  }
  return line;
}

}  // namespace

class HttpServerAdapter::Impl {
 public:
  Impl(web::Application& app, const ServeLimits& limits, const bool& logging, const Clock& clock)
      : app_(app),
        limits_(limits),
        logging_(logging),
        budget_(static_cast<std::uint64_t>(limits.threads) * app.options().max_body),
        watch_(
            limits,
            [this](const std::string& line) {
              if (logging_) {
                LogLine(line);
              }
            },
            clock),
        workers_(limits.threads) {}

  ~Impl() {
    if (daemon_) {
      MHD_stop_daemon(daemon_);
    }
    if (listener_.fd >= 0) {
      close(listener_.fd);
    }
  }

  int Bind(const std::string& host, int port) {
    listener_ = BindListener(host, port);
    return listener_.fd < 0 ? 0 : listener_.port;
  }

  bool Listen();
  std::size_t open_connections() const { return watch_.open_count(); }
  void Stop() {
    {
      std::lock_guard lock(stop_mutex_);
      stop_ = true;
    }
    stop_changed_.notify_all();
  }

 private:
  static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char* version, const char* data, size_t* size, void** ctx);
  static void* OnRequestLine(void* cls, const char* uri, MHD_Connection* c);
  static void OnCompleted(void* cls, MHD_Connection* c, void** ctx, MHD_RequestTerminationCode);
  static void OnConnection(void* cls, MHD_Connection* c, void** socket_ctx,
                           MHD_ConnectionNotificationCode code);

  MHD_Result Begin(Exchange& ex, const char* url, const char* method, const char* version);
  MHD_Result Take(Exchange& ex, const char* data, size_t* size);
  // A body taken as it arrives: a worker opens its sink (or answers at once), the event loop
  // hands it the pieces, a worker finishes it.
  void OpenSink(Exchange& ex);
  // The connection rests while a worker has the exchange in `state`.
  void SuspendFor(Exchange& ex, Exchange::State state);
  MHD_Result Stream(Exchange& ex, const char* data, size_t* size);
  void FinishSink(Exchange& ex, web::BodyEnd end);
  // Takes `n` bytes of the budget for the body, or suspends the connection until the budget
  // wakes it (then the piece is offered again) and answers false.
  bool TakeShare(Exchange& ex, size_t n);
  void StartBody(Exchange& ex);
  // The body's buffer grows by doubling, up to its declared length (a chunked one up to the
  // limit, in steps of at least kChunkedStep). What it grows by is taken from the budget
  // before it grows, so the budget bounds the memory the bodies hold: a body that arrives
  // slowly holds at most twice what it sent, one that has arrived its length.
  size_t GrownCapacity(const Exchange& ex, std::uint64_t need) const;
  void Dispatch(Exchange& ex);
  void Work(Exchange& ex);
  MHD_Result Answer(Exchange& ex, web::WebResponse response);
  MHD_Result Refuse(Exchange& ex, int status, const std::string& message);
  host::RequestRecord Variables(const Exchange& ex, const HeaderList& headers, const char* method,
                                const char* version) const;

  web::Application& app_;
  ServeLimits limits_;
  const bool& logging_;
  BodyBudget budget_;
  ConnectionWatch watch_;
  WorkerPool workers_;
  ListenSocket listener_;
  MHD_Daemon* daemon_ = nullptr;
  std::mutex stop_mutex_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
};

bool HttpServerAdapter::Impl::Listen() {
  if (listener_.fd < 0) {
    return false;
  }
  // Each connection holds its header section and the index of its fields, then reads the
  // body through a buffer of half its memory; the memory is touched only as far as a client
  // fills it, and it is made anew for each connection (one request each), so it is kept
  // small.
  const size_t memory =
      std::max(kConnectionMemory,
               2 * limits_.max_header + kFieldIndexBytes * limits_.max_header_fields + kReadStep);
  // Past the connection limit some more are taken, only to be answered 503 at once and
  // closed a moment later.
  const size_t answered_busy = std::max<size_t>(32, limits_.connections / 4);
  const int event_threads = std::min(limits_.threads, kMaxEventThreads);
  // poll, not epoll: with epoll the library (0.9.75) now and then missed the end of a
  // connection whose client went away while the server was busy with another, and kept it
  // until a deadline cut it off; a few hundred connections poll cheaply.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME;
  if (listener_.ipv6) {
    flags |= MHD_USE_IPv6;
  }
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &OnRequest, this, MHD_OPTION_LISTEN_SOCKET, listener_.fd,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(event_threads),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits_.connections + answered_busy),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_CONNECTION_MEMORY_INCREMENT, kReadStep,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_URI_LOG_CALLBACK, &OnRequestLine,
      this, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
      &OnConnection, this, MHD_OPTION_END);
  if (!daemon_) {
    return false;
  }
  {
    std::unique_lock lock(stop_mutex_);
    stop_changed_.wait(lock, [this] { return stop_; });
  }
  // No new connection from here on; the open ones are answered (or cut off by their
  // deadlines) before the server ends.
  MHD_socket quiesced = MHD_quiesce_daemon(daemon_);
  if (quiesced != MHD_INVALID_SOCKET) {
    close(quiesced);
    listener_.fd = -1;
  }
  watch_.CutThoseWithoutRequest();
  watch_.WaitUntilNoneOpen();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  return true;
}

void* HttpServerAdapter::Impl::OnRequestLine(void* /*cls*/, const char* uri, MHD_Connection* c) {
  auto* ex = new Exchange;
  ex->connection = c;
  ex->target = uri ? uri : "";
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  ex->entry = info ? static_cast<ConnectionWatch::Entry*>(info->socket_context) : nullptr;
  return ex;
}

void HttpServerAdapter::Impl::OnConnection(void* cls, MHD_Connection* c, void** socket_ctx,
                                           MHD_ConnectionNotificationCode code) {
  auto* self = static_cast<Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* client =
        MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const int fd = info ? info->connect_fd : -1;
    auto* entry = self->watch_.Opened(fd, AddressText(client ? client->client_addr : nullptr));
    if (entry->over_limit() && fd >= 0) {
      SendBusyAnswer(fd);
    }
    *socket_ctx = entry;
  } else if (*socket_ctx) {
    self->watch_.Closed(static_cast<ConnectionWatch::Entry*>(*socket_ctx));
    *socket_ctx = nullptr;
  }
}

void HttpServerAdapter::Impl::OnCompleted(void* cls, MHD_Connection* c, void** ctx,
                                          MHD_RequestTerminationCode /*code*/) {
  auto* self = static_cast<Impl*>(cls);
  auto* ex = static_cast<Exchange*>(*ctx);
  if (!ex) {
    return;
  }
  *ctx = nullptr;
  self->budget_.Release(ex->share);
  if (ex->sink) {
    // The connection ended inside the body: the sink keeps what arrived, on a worker, for
    // it writes to the disk and the database.
    std::shared_ptr<web::BodySink> cut(std::move(ex->sink));
    self->workers_.Submit([cut] { cut->Finish(web::BodyEnd::kCut); });
  }
  if (ex->status == 0) {
    // An answer the library gave itself (a malformed request, a header section past its
    // memory).
    const MHD_ConnectionInfo* sent = MHD_get_connection_info(c, MHD_CONNECTION_INFO_HTTP_STATUS);
    ex->status = sent ? static_cast<int>(sent->http_status) : 0;
  }
  if (self->logging_ && ex->status != 0) {
    LogLine(AccessLine(*ex));
  }
  delete ex;
}

MHD_Result HttpServerAdapter::Impl::OnRequest(void* cls, MHD_Connection* c, const char* url,
                                              const char* method, const char* version,
                                              const char* data, size_t* size, void** ctx) {
  auto* self = static_cast<Impl*>(cls);
  auto* ex = static_cast<Exchange*>(*ctx);
  if (!ex) {
    ex = static_cast<Exchange*>(OnRequestLine(self, url, c));
    *ctx = ex;
  }
  using State = Exchange::State;
  switch (ex->state) {
    case State::kNew:
      return self->Begin(*ex, url, method, version);
    case State::kReading:
    case State::kDropping:
      if (*size > 0) {
        return self->Take(*ex, data, size);
      }
      if (ex->state == State::kDropping) {
        return self->Refuse(*ex, 413,
                            "The request body is larger than this server takes (" +
                                std::to_string(self->app_.options().max_body) + " bytes).");
      }
      self->Dispatch(*ex);
      return MHD_YES;
    case State::kStreaming:
      if (*size > 0) {
        ex->just_opened = false;
        return self->Stream(*ex, data, size);
      }
      // The library calls once more, with no data, when the connection is resumed after the
      // sink was opened; only a call after the whole body is its end.
      if (ex->just_opened || (ex->declared > 0 && ex->bytes_in < ex->declared)) {
        ex->just_opened = false;
        return MHD_YES;
      }
      self->FinishSink(*ex, web::BodyEnd::kWhole);
      return MHD_YES;
    case State::kOpening:
    case State::kWorking:
      return MHD_YES;
    case State::kAnswered:
      // A body refused on the way: what is left of it is not read.
      *size = 0;
      return self->Answer(*ex, std::move(*ex->response));
  }
  return MHD_NO;
}

host::RequestRecord HttpServerAdapter::Impl::Variables(const Exchange& ex,
                                                       const HeaderList& headers,
                                                       const char* method,
                                                       const char* version) const {
  host::RequestRecord record;
  web::SetRequestLine(record, method, ex.request.path, ex.request.query, version);
  for (const auto& [name, value] : headers.fields) {
    // The length is the body's as delivered; the application sets it.
    if (!EqualsIgnoreAsciiCase(name, "Content-Length")) {
      web::AddHeaderVariable(record, name, value);
    }
  }
  auto& v = record.server_variables;
  const MHD_ConnectionInfo* client =
      MHD_get_connection_info(ex.connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  const sockaddr* remote = client ? client->client_addr : nullptr;
  v[u"REMOTE_ADDR"] = codepage::BytesToText(ex.remote);
  v[u"REMOTE_PORT"] = TextFromAscii(std::to_string(PortOf(remote)));
  const MHD_ConnectionInfo* fd =
      MHD_get_connection_info(ex.connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (fd && getsockname(fd->connect_fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    v[u"SERVER_NAME"] = codepage::BytesToText(AddressText(reinterpret_cast<sockaddr*>(&local)));
    v[u"SERVER_PORT"] = TextFromAscii(std::to_string(PortOf(reinterpret_cast<sockaddr*>(&local))));
  }
  v[u"SCRIPT_NAME"] = u"/upload";
  return record;
}

MHD_Result HttpServerAdapter::Impl::Begin(Exchange& ex, const char* url, const char* method,
                                          const char* version) {
  if (ex.entry) {
    watch_.HeaderDone(ex.entry);
  }
  ex.request.method = method;
  ex.request.path = url;
  const MHD_ConnectionInfo* client =
      MHD_get_connection_info(ex.connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  ex.remote = AddressText(client ? client->client_addr : nullptr);
  if (size_t q = ex.target.find('?'); q != std::string::npos) {
    ex.request.query = ex.target.substr(q + 1);
  }
  HeaderList headers;
  MHD_get_connection_values_n(ex.connection, MHD_HEADER_KIND, &CollectHeader, &headers);
  bool chunked = false;
  std::optional<std::string> other_coding;
  for (const auto& [name, value] : headers.fields) {
    if (EqualsIgnoreAsciiCase(name, "Transfer-Encoding")) {
      chunked = EqualsIgnoreAsciiCase(value, "chunked");
      if (!chunked) {
        other_coding = value;
      }
    } else if (EqualsIgnoreAsciiCase(name, "Content-Length")) {
      ex.request.content_length = value;
    } else if (EqualsIgnoreAsciiCase(name, "Accept")) {
      ex.request.accept = value;
    } else if (EqualsIgnoreAsciiCase(name, "Range")) {
      ex.request.range = value;
    }
  }
  if (ex.entry && ex.entry->over_limit()) {
    // Answered 503 when it was accepted: closed without a second answer.
    ex.status = 503;
    return MHD_NO;
  }
  const MHD_ConnectionInfo* head_size =
      MHD_get_connection_info(ex.connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (head_size && head_size->header_size > limits_.max_header) {
    return Refuse(ex, 431,
                  "The request's header section is larger than this server takes (" +
                      std::to_string(limits_.max_header) + " bytes).");
  }
  if (headers.fields.size() > limits_.max_header_fields) {
    return Refuse(ex, 431,
                  "The request has more header fields than this server takes (" +
                      std::to_string(limits_.max_header_fields) + ").");
  }
  if (other_coding) {
    return Refuse(ex, 501, "The transfer coding '" + *other_coding + "' is not supported.");
  }
  if (auto fault = FramingFault(headers.fields, ex.target)) {
    return Refuse(ex, 400, *fault);
  }
  if (ex.request.path == "/favicon.ico" &&
      (ex.request.method == "GET" || ex.request.method == "HEAD")) {
    // Browsers ask for it on every visit: answered, with nothing to show.
    web::WebResponse none;
    none.status = 204;
    none.content_type.clear();
    none.headers.emplace_back("Cache-Control", "max-age=86400");
    return Answer(ex, std::move(none));
  }
  const auto& length = ex.request.content_length;
  if (length && (length->empty() || length->size() > 19 ||
                 length->find_first_not_of("0123456789") != std::string::npos)) {
    return Refuse(ex, 400, "The declared body length '" + *length + "' is not a length.");
  }
  if (chunked) {
    // The framing says how the body came; the page sees the length it has.
    ex.request.content_length.reset();
  }
  ex.request.variables = Variables(ex, headers, method, version);
  if (auto refused = app_.Refusal(ex.request)) {
    return Answer(ex, std::move(*refused));
  }
  ex.declared = length ? std::stoull(*length) : 0;
  ex.has_body = chunked || ex.declared > 0;
  if (!ex.has_body) {
    Dispatch(ex);
    return MHD_YES;
  }
  if (web::Application::StreamsBody(ex.request)) {
    ex.request.body_follows = true;
    OpenSink(ex);
    return MHD_YES;
  }
  StartBody(ex);
  return MHD_YES;
}

void HttpServerAdapter::Impl::SuspendFor(Exchange& ex, Exchange::State state) {
  ex.state = state;
  if (ex.entry) {
    watch_.Resting(ex.entry);
  }
  MHD_suspend_connection(ex.connection);
}

void HttpServerAdapter::Impl::OpenSink(Exchange& ex) {
  SuspendFor(ex, Exchange::State::kOpening);
  Exchange* opening = &ex;
  workers_.Submit([this, opening] {
    Exchange& e = *opening;
    auto opened = app_.OpenSink(e.request);
    if (auto* sink = std::get_if<std::unique_ptr<web::BodySink>>(&opened)) {
      e.sink = std::move(*sink);
      e.just_opened = true;
      e.state = Exchange::State::kStreaming;
      if (e.entry) {
        // A chunked body is bounded by its sink; the deadline counts on the largest upload.
        watch_.BodyExpected(e.entry,
                            e.declared > 0 ? e.declared : app_.options().resumable.max_size);
        watch_.BodyReading(e.entry);
      }
    } else {
      e.response = std::move(std::get<web::WebResponse>(opened));
      e.state = Exchange::State::kAnswered;
    }
    MHD_resume_connection(e.connection);
  });
}

MHD_Result HttpServerAdapter::Impl::Stream(Exchange& ex, const char* data, size_t* size) {
  const size_t n = *size;
  *size = 0;
  ex.bytes_in += n;
  if (ex.entry) {
    ex.entry->Received(n);
  }
  if (!ex.sink->Take({reinterpret_cast<const std::uint8_t*>(data), n})) {
    FinishSink(ex, web::BodyEnd::kRefused);
  }
  return MHD_YES;
}

void HttpServerAdapter::Impl::FinishSink(Exchange& ex, web::BodyEnd end) {
  SuspendFor(ex, Exchange::State::kWorking);
  Exchange* finishing = &ex;
  workers_.Submit([finishing, end] {
    Exchange& e = *finishing;
    e.response = e.sink->Finish(end);
    e.sink.reset();
    e.state = Exchange::State::kAnswered;
    MHD_resume_connection(e.connection);
  });
}

void HttpServerAdapter::Impl::StartBody(Exchange& ex) {
  ex.state = Exchange::State::kReading;
  if (ex.entry) {
    watch_.BodyExpected(ex.entry, ex.declared > 0 ? ex.declared : app_.options().max_body);
    watch_.BodyReading(ex.entry);
  }
}

MHD_Result HttpServerAdapter::Impl::Take(Exchange& ex, const char* data, size_t* size) {
  const size_t n = *size;
  if (ex.state == Exchange::State::kDropping) {
    *size = 0;
    ex.dropped += n;
    return ex.dropped > kDroppedAfterRefusal ? MHD_NO : MHD_YES;
  }
  const std::uint64_t max_body = app_.options().max_body;
  const size_t grown = GrownCapacity(ex, ex.body.size() + n);
  if (ex.body.size() + n <= max_body && grown > ex.body.capacity() &&
      !TakeShare(ex, grown - ex.body.capacity())) {
    // Left unread (in the library's buffer and the socket) until the budget wakes it.
    return MHD_YES;
  }
  *size = 0;
  ex.bytes_in += n;
  if (ex.entry) {
    ex.entry->Received(n);
  }
  if (ex.body.size() + n > max_body) {
    // Only a chunked body gets here: a declared one was refused before it was read.
    ex.state = Exchange::State::kDropping;
    ex.body = {};
    budget_.Release(ex.share);
    return MHD_YES;
  }
  ex.body.reserve(grown);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  ex.body.insert(ex.body.end(), bytes, bytes + n);
  return MHD_YES;
}

size_t HttpServerAdapter::Impl::GrownCapacity(const Exchange& ex, std::uint64_t need) const {
  const size_t capacity = ex.body.capacity();
  if (need <= capacity) {
    return capacity;
  }
  const std::uint64_t limit = ex.declared > 0 ? ex.declared : app_.options().max_body;
  const std::uint64_t step = ex.declared > 0 ? kFirstBodyBuffer : kChunkedStep;
  const std::uint64_t grown = std::max({std::uint64_t{capacity} * 2, need, step});
  return static_cast<size_t>(std::min(grown, std::max(limit, need)));
}

bool HttpServerAdapter::Impl::TakeShare(Exchange& ex, size_t n) {
  std::lock_guard lock(ex.wait_mutex);
  if (ex.suspended) {
    // Resumed by the budget: read again.
    ex.suspended = false;
    if (ex.entry) {
      watch_.BodyReading(ex.entry);
    }
  }
  Exchange* waiting = &ex;
  ex.waiting = !budget_.Take(ex.share, n, [waiting] {
    std::lock_guard wake_lock(waiting->wait_mutex);
    waiting->waiting = false;
    if (waiting->suspended) {
      MHD_resume_connection(waiting->connection);
    }
  });
  if (!ex.waiting) {
    return true;
  }
  ex.suspended = true;
  if (ex.entry) {
    watch_.Resting(ex.entry);
  }
  MHD_suspend_connection(ex.connection);
  return false;
}

void HttpServerAdapter::Impl::Dispatch(Exchange& ex) {
  budget_.Arrived(ex.share);
  SuspendFor(ex, Exchange::State::kWorking);
  Exchange* working = &ex;
  workers_.Submit([this, working] { Work(*working); });
}

void HttpServerAdapter::Impl::Work(Exchange& ex) {
  HeldBody body(ex.body);
  if (ex.has_body) {
    ex.request.body = &body;
  }
  ex.response = app_.Handle(ex.request);
  ex.request.body = nullptr;
  // The page has run: the body is let go before the answer is sent, and the answer counts
  // against the budget in its place until it has been sent.
  std::vector<std::uint8_t>().swap(ex.body);
  budget_.Keep(ex.share, HeldBytes(*ex.response));
  ex.state = Exchange::State::kAnswered;
  MHD_resume_connection(ex.connection);
}

MHD_Result HttpServerAdapter::Impl::Refuse(Exchange& ex, int status, const std::string& message) {
  return Answer(ex, app_.Refused(ex.request, status, message));
}

MHD_Result HttpServerAdapter::Impl::Answer(Exchange& ex, web::WebResponse response) {
  ConnectionWatch::Entry* entry = ex.entry;
  std::atomic<std::uint64_t>* handed = &ex.bytes_out;
  ex.note = std::move(response.log_note);
  MHD_Response* r = MakeMhdResponse(response, [this, entry, handed](std::uint64_t so_far) {
    handed->store(so_far);
    if (entry) {
      watch_.Sending(entry);
    }
  });
  if (!r) {
    return MHD_NO;
  }
  ex.status = response.status;
  if (entry) {
    watch_.Sending(entry);
  }
  MHD_Result queued = MHD_queue_response(ex.connection, static_cast<unsigned>(response.status), r);
  MHD_destroy_response(r);
  return queued;
}

HttpServerAdapter::HttpServerAdapter(web::Application& app, const ServeLimits& limits,
                                     const Clock& clock)
    : impl_(std::make_unique<Impl>(app, limits, logging_, clock)) {}

HttpServerAdapter::HttpServerAdapter(web::Application& app, int threads)
    : HttpServerAdapter(app, ServeLimits{.threads = threads}) {}

HttpServerAdapter::~HttpServerAdapter() = default;

int HttpServerAdapter::Bind(const std::string& host, int port) { return impl_->Bind(host, port); }

bool HttpServerAdapter::Listen() { return impl_->Listen(); }

void HttpServerAdapter::Stop() { impl_->Stop(); }

std::size_t HttpServerAdapter::open_connections() const { return impl_->open_connections(); }

}  // namespace kelvo::http
