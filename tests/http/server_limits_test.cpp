// kelvo serve's own limits, as hostile clients meet them: a header section too large
// (431), a transfer coding it does not take (501), a Content-Length that is not decimal
// digits or framing a proxy could read differently or a NUL in the path (400), too large a body or
// too many file parts (413), a server at its connection limit (503), a header name holding "_" that
// would shadow Content-Type; and connections that trickle: they hold no worker, so a probe is
// answered while they trickle, and they are closed once the header or body deadline passes. Small
// limits; the deadlines run on a clock the test moves, and the test polls for what the server has
// done.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http/manual_clock.h"
#include "http/serve_adapter.h"
#include "support/case_name.h"
#include "support/mapped_drives.h"
#include "web/exchange.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::Answer;

constexpr std::uint64_t kMaxBody = 64 * 1024;
constexpr size_t kMaxFiles = 3;
constexpr const char* kMultipart = "multipart/form-data; boundary=XyZ";

std::string FileParts(int files) {
  std::string b;
  for (int i = 0; i < files; ++i) {
    b += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
         "\"; filename=\"f" + std::to_string(i) + ".txt\"\r\n\r\nfile " + std::to_string(i) +
         "\r\n";
  }
  return b + "--XyZ--\r\n";
}

// A request of `lines` header fields: Host, then "A: b" lines.
std::string ManyHeaderLines(int lines) {
  std::string r = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 1; i < lines; ++i) {
    r.append("A: b\r\n");
  }
  r.append("\r\n");
  return r;
}

std::string Post(const std::string& extra_headers, const std::string& body) {
  return "POST /upload HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\nContent-Type: " +
         std::string(kMultipart) + "\r\n" + extra_headers + "\r\n" + body;
}

std::string WithLength(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

// A connection to the server from the loopback address `from` (127.0.0.1 unless told).
int Connect(int port, const char* from = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closes `fd` within `deadline` (reading and dropping what it sends): a
// bound on the wait, not a figure that is tested.
bool ClosedWithin(int fd, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        return true;
      }
    }
  }
  return false;
}

// A client that sends `opening` and then one byte of `drip` every `every`, until the server
// closes the connection or it is told to stop.
class Trickler {
 public:
  Trickler(int port, std::string opening, char drip, std::chrono::milliseconds every,
           const char* from = "127.0.0.1")
      : fd_(Connect(port, from)) {
    thread_ = std::thread([this, opening, drip, every] {
      if (send(fd_, opening.data(), opening.size(), MSG_NOSIGNAL) < 0) {
        cut_ = true;
        return;
      }
      while (!stop_) {
        std::this_thread::sleep_for(every);
        if (send(fd_, &drip, 1, MSG_NOSIGNAL) < 0) {
          cut_ = true;
          return;
        }
      }
    });
  }
  ~Trickler() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  Trickler(const Trickler&) = delete;
  Trickler& operator=(const Trickler&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

// One application over a temporary data directory and the HTTP server on a free loopback
// port with small limits, made anew for each test.
class ServerLimitsTest : public ::testing::Test {
 protected:
  void Start(http::ServeLimits limits) {
    web::WebOptions options;
    options.data_dir = (drives_.Root() / "var").string();
    options.max_body = kMaxBody;
    options.max_files = kMaxFiles;
    options.log_name = "limits test";
    app_ = std::make_unique<web::Application>(options);
    server_ = std::make_unique<http::HttpServerAdapter>(*app_, limits, clock_);
    server_->set_logging(false);
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_NE(port_, 0);
    listener_ = std::thread([this] { server_->Listen(); });
  }
  void TearDown() override {
    if (server_) {
      server_->Stop();
      listener_.join();
    }
  }

  static http::ServeLimits Small() {
    return {.threads = 2,
            .connections = 8,
            .max_header = 4096,
            .max_header_fields = 20,
            .header_timeout = 1s,
            .min_body_rate = 10000,
            .rate_window = 1s};
  }

  // Waits until the server holds `n` connections; false if it does not within ten seconds.
  bool HoldsConnections(size_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (server_->open_connections() >= n) {
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Waits until the server holds at most `n` connections; false if it does not within ten
  // seconds.
  bool HoldsAtMost(size_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (server_->open_connections() <= n) {
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Moves the clock by `step` until the server closes `fd`, at most `steps` times.
  bool ClosedAsTimePasses(int fd, std::chrono::milliseconds step, int steps) {
    for (int i = 0; i < steps; ++i) {
      clock_.Advance(step);
      if (ClosedWithin(fd, 500ms)) {
        return true;
      }
    }
    return false;
  }

  Answer Send(const std::string& raw) { return testing::OverHttpRaw(port_, raw); }
  Answer Probe() { return Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"); }
  // The probe's answer as read on a connection from `from`.
  int ProbeFrom(const char* from) {
    int fd = Connect(port_, from);
    const std::string probe = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, probe.data(), probe.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
      got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return got.size() > 12 ? std::stoi(got.substr(9, 3)) : 0;
  }

  testing::MappedDrives drives_;
  testing::ManualClock clock_;
  std::unique_ptr<web::Application> app_;
  std::unique_ptr<http::HttpServerAdapter> server_;
  std::thread listener_;
  int port_ = 0;
};

struct RefusalCase {
  const char* what = "";
  std::string raw = {};
  int want_status = 0;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class ServerRefusals : public ServerLimitsTest,
                       public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ServerRefusals, AnswerWithTheirStatus) {
  Start(Small());
  EXPECT_EQ(Send(GetParam().raw).status, GetParam().want_status);
  // The server goes on serving.
  EXPECT_EQ(Probe().status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServerRefusals,
    ::testing::Values(
        RefusalCase{
            .what = "a header section past the limit",
            .raw = "GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(5000, 'a') + "\r\n\r\n",
            .want_status = 431},
        RefusalCase{.what = "more header fields than the server takes",
                    .raw = ManyHeaderLines(21),
                    .want_status = 431},
        RefusalCase{.what = "as many header fields as the server takes",
                    .raw = ManyHeaderLines(20),
                    .want_status = 200},
        RefusalCase{.what = "fifty thousand header lines",
                    .raw = ManyHeaderLines(50000),
                    .want_status = 431},
        RefusalCase{
            .what = "a transfer coding other than chunked",
            .raw = Post("Transfer-Encoding: gzip\r\n" + WithLength(FileParts(1)), FileParts(1)),
            .want_status = 501},
        RefusalCase{.what = "a length in exponent form",
                    .raw = Post("Content-Length: 1e3\r\n", FileParts(1)),
                    .want_status = 400},
        RefusalCase{.what = "a length with a sign",
                    .raw = Post("Content-Length: +5\r\n", FileParts(1)),
                    .want_status = 400},
        RefusalCase{.what = "a length in hex",
                    .raw = Post("Content-Length: 0x10\r\n", FileParts(1)),
                    .want_status = 400},
        RefusalCase{.what = "a body declared past the limit",
                    .raw = Post("Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n", ""),
                    .want_status = 413},
        RefusalCase{.what = "more file parts than the server takes",
                    .raw = Post(WithLength(FileParts(kMaxFiles + 1)), FileParts(kMaxFiles + 1)),
                    .want_status = 413},
        RefusalCase{.what = "two different body lengths",
                    .raw = Post(WithLength(FileParts(1)) + "Content-Length: 5\r\n", FileParts(1)),
                    .want_status = 400},
        RefusalCase{.what = "a blank before the colon",
                    .raw = Post("Content-Length : " + std::to_string(FileParts(1).size()) + "\r\n",
                                FileParts(1)),
                    .want_status = 400},
        RefusalCase{
            .what = "a body length and a transfer coding",
            .raw = Post(WithLength(FileParts(1)) + "Transfer-Encoding: chunked\r\n", FileParts(1)),
            .want_status = 400},
        RefusalCase{.what = "a NUL in the path",
                    .raw = "GET /files/disk/evil.exe%00.jpg HTTP/1.1\r\nHost: x\r\n\r\n",
                    .want_status = 400},
        RefusalCase{.what = "the favicon, which there is none of",
                    .raw = "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n",
                    .want_status = 204},
        RefusalCase{.what = "as many file parts as the server takes",
                    .raw = Post(WithLength(FileParts(kMaxFiles)), FileParts(kMaxFiles)),
                    .want_status = 200}),
    testing::CaseName<RefusalCase>);

TEST_F(ServerLimitsTest, TooManyFilePartsStoreNothing) {
  Start(Small());
  Answer a = Send(Post(WithLength(FileParts(kMaxFiles + 1)), FileParts(kMaxFiles + 1)));
  EXPECT_EQ(a.status, 413);
  EXPECT_NE(a.body.find("more file parts than this server takes (3)"), std::string::npos) << a.body;
  const auto uploads = drives_.Root() / "var" / "uploads";
  EXPECT_TRUE(!std::filesystem::exists(uploads) || std::filesystem::is_empty(uploads));
}

TEST_F(ServerLimitsTest, AHeaderNameWithAnUnderscoreDoesNotShadowContentType) {
  Start(Small());
  const std::string body = FileParts(1);
  Answer a = Send(Post("Content_Type: text/plain\r\n" + WithLength(body), body));
  ASSERT_EQ(a.status, 200) << a.body;
  auto report = nlohmann::json::parse(a.body);
  EXPECT_EQ(report["steps"].back()["result"], 1) << a.body;
  EXPECT_EQ(report["UploadedFileInfo"].size(), 1u);
}

TEST_F(ServerLimitsTest, AServerAtItsConnectionLimitAnswers503) {
  http::ServeLimits limits = Small();
  limits.connections = 4;
  limits.header_timeout = 30s;
  Start(limits);
  std::vector<int> held;
  for (size_t i = 0; i < limits.connections; ++i) {
    held.push_back(Connect(port_));
    ASSERT_GE(held.back(), 0);
    send(held.back(), "GET / HT", 8, MSG_NOSIGNAL);
  }
  // The server takes the held connections in; then one more is over the limit.
  ASSERT_TRUE(HoldsConnections(limits.connections));
  EXPECT_EQ(Probe().status, 503);
  for (int fd : held) {
    close(fd);
  }
  // Once they are gone, the server answers again.
  const auto end = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (std::chrono::steady_clock::now() < end && (status = Probe().status) != 200) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200);
}

TEST_F(ServerLimitsTest, AnAddressPastItsShareIsAnswered503WhileOthersAreServed) {
  http::ServeLimits limits = Small();
  limits.connections_per_address = 2;
  limits.header_timeout = 30s;
  Start(limits);
  Trickler a(port_, "GET / HTTP/1.1\r\nX-Slow: ", 'a', 200ms, "127.0.0.2");
  Trickler b(port_, "GET / HTTP/1.1\r\nX-Slow: ", 'a', 200ms, "127.0.0.2");
  ASSERT_TRUE(HoldsConnections(2));
  EXPECT_EQ(ProbeFrom("127.0.0.2"), 503);
  EXPECT_EQ(ProbeFrom("127.0.0.3"), 200);
}

TEST_F(ServerLimitsTest, AtTheLimitTheOldestTricklingHeaderMakesRoom) {
  http::ServeLimits limits = Small();
  limits.connections = 4;
  limits.header_timeout = 30s;
  Start(limits);
  std::vector<std::unique_ptr<Trickler>> held;
  for (size_t i = 0; i < limits.connections; ++i) {
    held.push_back(std::make_unique<Trickler>(port_, "GET / HTTP/1.1\r\nX-Slow: ", 'a', 200ms,
                                              i % 2 ? "127.0.0.2" : "127.0.0.3"));
  }
  ASSERT_TRUE(HoldsConnections(limits.connections));
  // Younger than a second, the tricklers keep their slots: the newcomer is told the server
  // is busy, at once.
  EXPECT_EQ(Probe().status, 503);
  ASSERT_TRUE(HoldsAtMost(limits.connections));
  // Two seconds on, one of them makes room.
  clock_.Advance(2s);
  EXPECT_EQ(Probe().status, 200);
  int closed = 0;
  for (const auto& t : held) {
    closed += ClosedWithin(t->fd(), 10ms) ? 1 : 0;
  }
  EXPECT_EQ(closed, 1);
}

TEST_F(ServerLimitsTest, AClientThatDoesNotReadItsAnswerIsClosed) {
  Start(Small());
  // A download far larger than the socket buffers between client and server.
  const auto uploads = drives_.Root() / "var" / "uploads";
  std::filesystem::create_directories(uploads);
  std::filesystem::resize_file(
      [&] {
        const auto path = uploads / "big.bin";
        std::ofstream(path).put('x');
        return path;
      }(),
      std::uintmax_t{256} << 20);
  const int fd = Connect(port_);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string get = "GET /files/disk/big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
  ASSERT_TRUE(HoldsConnections(1));
  // The client reads nothing; past the send timeout of a minute its connection goes.
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    clock_.Advance(61s);
    closed = HoldsAtMost(0);
  }
  EXPECT_TRUE(closed);
  close(fd);
}

TEST_F(ServerLimitsTest, AProbeIsAnsweredWhileEveryWorkerCouldBeHeldByTricklers) {
  http::ServeLimits limits = Small();
  limits.header_timeout = 30s;
  limits.min_body_rate = 1;
  limits.rate_window = 30s;
  Start(limits);
  // Twice as many trickling clients as workers: two in their header, two in their body.
  std::vector<std::unique_ptr<Trickler>> tricklers;
  for (int i = 0; i < limits.threads; ++i) {
    tricklers.push_back(
        std::make_unique<Trickler>(port_, "GET / HTTP/1.1\r\nX-Slow: ", 'a', 200ms));
    tricklers.push_back(std::make_unique<Trickler>(
        port_, Post("Content-Length: 60000\r\n", "--XyZ\r\n"), 'a', 200ms));
  }
  ASSERT_TRUE(HoldsConnections(tricklers.size()));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(Probe().status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

TEST_F(ServerLimitsTest, BodiesDeclaredLargeAndSentSlowlyDoNotKeepOthersOut) {
  http::ServeLimits limits = Small();
  limits.threads = 1;  // a body budget of one largest body, 64 KiB
  limits.min_body_rate = 1;
  limits.rate_window = 30s;
  Start(limits);
  // Each declares nearly the largest body and sends a byte at a time.
  std::vector<std::unique_ptr<Trickler>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<Trickler>(
        port_, Post("Content-Length: " + std::to_string(kMaxBody - 100) + "\r\n", "--XyZ\r\n"), 'a',
        200ms));
  }
  ASSERT_TRUE(HoldsConnections(slow.size()));
  const std::string body = FileParts(1) + std::string(20000, ' ');
  const auto asked = std::chrono::steady_clock::now();
  Answer a = Send(Post(WithLength(body), body));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

TEST_F(ServerLimitsTest, StoppingDoesNotWaitForAConnectionWithoutARequest) {
  http::ServeLimits limits = Small();
  limits.header_timeout = 60s;
  Start(limits);
  Trickler slow(port_, "GET / HTTP/1.1\r\nX-Slow: ", 'a', 200ms);
  ASSERT_TRUE(HoldsConnections(1));
  const auto asked = std::chrono::steady_clock::now();
  server_->Stop();
  listener_.join();
  server_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_TRUE(ClosedWithin(slow.fd(), 5s));
}

TEST_F(ServerLimitsTest, ATricklingHeaderIsClosedAfterItsDeadline) {
  Start(Small());
  Trickler slow(port_, "GET / HTTP/1.1\r\nX-Slow: ", 'a', 200ms);
  ASSERT_TRUE(HoldsConnections(1));
  // The deadline is one second from the accept.
  EXPECT_TRUE(ClosedAsTimePasses(slow.fd(), 1001ms, 1));
  EXPECT_EQ(Probe().status, 200);
}

TEST_F(ServerLimitsTest, ATricklingBodyIsClosedOnceItsRateFallsShort) {
  http::ServeLimits limits = Small();
  limits.header_timeout = 60s;
  Start(limits);
  Trickler slow(port_, Post("Content-Length: 60000\r\n", "--XyZ\r\n"), 'a', 100ms);
  ASSERT_TRUE(HoldsConnections(1));
  // A window of one second is checked once the body is being read: a few bytes are short
  // of its 10,000.
  EXPECT_TRUE(ClosedAsTimePasses(slow.fd(), 1s, 20));
  EXPECT_EQ(Probe().status, 200);
}

}  // namespace
}  // namespace kelvo
