// The deadlines of kelvo serve's connections, on a clock the test moves: a header section
// must arrive within its timeout, a body at the minimum rate over each window; waiting for
// the server (the body budget, a worker, the answer) is not counted against the client. A
// connection that misses its deadline is cut off: its peer reads the end of the stream.
#include "http/connection_watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "http/manual_clock.h"
#include "support/case_name.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using http::ConnectionWatch;

// Ten seconds for the header section; a body at 1,000 bytes a second over windows of ten
// seconds, so 10,000 bytes a window.
const http::ServeLimits kLimits{.header_timeout = 10s, .min_body_rate = 1000, .rate_window = 10s};

struct Step {
  enum class Kind { kHeaderDone, kBodyReading, kResting, kReceive, kAdvance };
  Kind kind;
  std::uint64_t amount = 0;  // bytes for kReceive, milliseconds for kAdvance
};

constexpr Step HeaderDone{Step::Kind::kHeaderDone};
constexpr Step BodyReading{Step::Kind::kBodyReading};
constexpr Step Resting{Step::Kind::kResting};
constexpr Step Receive(std::uint64_t bytes) { return {Step::Kind::kReceive, bytes}; }
constexpr Step Advance(std::chrono::milliseconds by) {
  return {Step::Kind::kAdvance, static_cast<std::uint64_t>(by.count())};
}

struct WatchCase {
  const char* what = "";
  std::vector<Step> steps = {};
  bool want_cut = false;
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.what; }

// One connection's two ends: the server's is watched, the client's tells whether it was cut.
class ConnectionWatchTest : public ::testing::TestWithParam<WatchCase> {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  void TearDown() override {
    close(ends_[0]);
    close(ends_[1]);
  }

  // Whether the client's end reads the end of the stream (the server's end was shut down).
  bool Cut() const {
    char byte;
    return recv(ends_[1], &byte, 1, MSG_DONTWAIT) == 0;
  }

  int ends_[2] = {-1, -1};
  testing::ManualClock clock_;
};

TEST_P(ConnectionWatchTest, CutsOnlyAConnectionPastItsDeadline) {
  ConnectionWatch watch(kLimits, nullptr, clock_);
  ConnectionWatch::Entry* entry = watch.Opened(ends_[0]);
  for (const Step& s : GetParam().steps) {
    switch (s.kind) {
      case Step::Kind::kHeaderDone:
        watch.HeaderDone(entry);
        break;
      case Step::Kind::kBodyReading:
        watch.BodyReading(entry);
        break;
      case Step::Kind::kResting:
        watch.Resting(entry);
        break;
      case Step::Kind::kReceive:
        entry->Received(s.amount);
        break;
      case Step::Kind::kAdvance:
        clock_.Advance(std::chrono::milliseconds(s.amount));
        watch.CheckNow();
        break;
    }
  }
  EXPECT_EQ(Cut(), GetParam().want_cut);
  watch.Closed(entry);
}

INSTANTIATE_TEST_SUITE_P(
    Deadlines, ConnectionWatchTest,
    ::testing::Values(
        WatchCase{.what = "a header section still within its timeout",
                  .steps = {Advance(10s)},
                  .want_cut = false},
        WatchCase{.what = "a header section past its timeout",
                  .steps = {Advance(10s), Advance(1ms)},
                  .want_cut = true},
        WatchCase{.what = "a header section that arrived, then a long wait for a worker",
                  .steps = {Advance(9s), HeaderDone, Advance(1h)},
                  .want_cut = false},
        WatchCase{.what = "a body at the minimum rate for three windows",
                  .steps = {HeaderDone, BodyReading, Receive(10000), Advance(10s), Receive(10000),
                            Advance(10s), Receive(10000), Advance(10s)},
                  .want_cut = false},
        WatchCase{.what = "a body a byte short of the rate in its second window",
                  .steps = {HeaderDone, BodyReading, Receive(10000), Advance(10s), Receive(9999),
                            Advance(10s)},
                  .want_cut = true},
        WatchCase{.what = "a body that sent nothing before its first window ends",
                  .steps = {HeaderDone, BodyReading, Advance(9999ms)},
                  .want_cut = false},
        WatchCase{.what = "a body that sent nothing in a whole window",
                  .steps = {HeaderDone, BodyReading, Advance(10s)},
                  .want_cut = true},
        WatchCase{.what = "a body that waits for the body budget",
                  .steps = {HeaderDone, BodyReading, Receive(5), Resting, Advance(1h)},
                  .want_cut = false},
        WatchCase{.what = "a body read again after a wait counts from then on",
                  .steps = {HeaderDone, BodyReading, Resting, Advance(1h), BodyReading,
                            Receive(10000), Advance(10s)},
                  .want_cut = false}),
    testing::CaseName<WatchCase>);

TEST(ConnectionWatch, MarksTheConnectionsOpenedAtTheLimit) {
  http::ServeLimits limits = kLimits;
  limits.connections = 2;
  ConnectionWatch watch(limits, nullptr);
  std::vector<ConnectionWatch::Entry*> entries;
  for (int i = 0; i < 3; ++i) {
    entries.push_back(watch.Opened(-1));
  }
  EXPECT_FALSE(entries[0]->over_limit());
  EXPECT_FALSE(entries[1]->over_limit());
  EXPECT_TRUE(entries[2]->over_limit());
  EXPECT_EQ(watch.open_count(), 3u);
  watch.Closed(entries[2]);
  watch.Closed(entries[0]);
  entries[0] = watch.Opened(-1);
  entries[2] = watch.Opened(-1);
  EXPECT_FALSE(entries[0]->over_limit()) << "one went: the next one fits again";
  EXPECT_TRUE(entries[2]->over_limit());
  for (auto* e : entries) {
    watch.Closed(e);
  }
  EXPECT_EQ(watch.open_count(), 0u);
}

}  // namespace
}  // namespace kelvo
