// The deadlines of kelvo serve's connections, on a clock the test moves: a header section
// must arrive within its timeout, a body at the minimum rate over each window and whole
// within the time its length allows, each block of the answer must be taken within the
// send timeout; waiting for the server (the body budget, a worker) is not counted against
// the client. A connection that misses its deadline is cut off: its peer reads the end of
// the stream. And who gets a slot: a share per address, and at the limit the slowest
// connection still sending its request makes room.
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
// seconds, so 10,000 bytes a window; thirty seconds for each block of an answer.
const http::ServeLimits kLimits{
    .header_timeout = 10s, .min_body_rate = 1000, .rate_window = 10s, .send_timeout = 30s};

struct Step {
  enum class Kind {
    kHeaderDone,
    kBodyExpected,
    kBodyReading,
    kResting,
    kSending,
    kReceive,
    kAdvance
  };
  Kind kind;
  std::uint64_t amount = 0;  // bytes for kReceive and kBodyExpected, milliseconds for kAdvance
};

constexpr Step HeaderDone{Step::Kind::kHeaderDone};
constexpr Step BodyReading{Step::Kind::kBodyReading};
constexpr Step Resting{Step::Kind::kResting};
constexpr Step Sending{Step::Kind::kSending};
constexpr Step BodyExpected(std::uint64_t bytes) { return {Step::Kind::kBodyExpected, bytes}; }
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
  ConnectionWatch::Entry* entry = watch.Opened(ends_[0], "127.0.0.1");
  for (const Step& s : GetParam().steps) {
    switch (s.kind) {
      case Step::Kind::kHeaderDone:
        watch.HeaderDone(entry);
        break;
      case Step::Kind::kBodyExpected:
        watch.BodyExpected(entry, s.amount);
        break;
      case Step::Kind::kBodyReading:
        watch.BodyReading(entry);
        break;
      case Step::Kind::kSending:
        watch.Sending(entry);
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
                  .want_cut = false},
        // 1,000 bytes at 1,000 a second, plus a window: 11 s of reading, waits not counted.
        WatchCase{.what = "a body read for as long as its length allows, across a wait",
                  .steps = {HeaderDone, BodyExpected(1000), BodyReading, Advance(9s), Resting,
                            Advance(1h), BodyReading, Advance(2s)},
                  .want_cut = false},
        WatchCase{.what = "a body read for longer than its length allows, across a wait",
                  .steps = {HeaderDone, BodyExpected(1000), BodyReading, Advance(9s), Resting,
                            Advance(1h), BodyReading, Advance(2001ms)},
                  .want_cut = true},
        WatchCase{.what = "an answer whose block the client takes within the send timeout",
                  .steps = {HeaderDone, Sending, Advance(20s), Sending, Advance(30s)},
                  .want_cut = false},
        WatchCase{.what = "an answer the client does not read",
                  .steps = {HeaderDone, Sending, Advance(30001ms)},
                  .want_cut = true}),
    testing::CaseName<WatchCase>);

// A connection that holds a slot when the newcomer arrives: opened two seconds before it
// (or just before it when young), in its header section, its body (arriving at `rate`
// bytes a second), or waiting for the server.
struct Held {
  enum class Phase { kHeader, kBody, kWaiting };
  const char* address = "127.0.0.2";
  Phase phase = Phase::kHeader;
  std::uint64_t rate = 0;
  bool young = false;
};

struct SlotCase {
  const char* what = "";
  std::vector<Held> held = {};
  const char* newcomer = "127.0.0.9";
  bool want_busy = false;
  int want_cut = -1;  // which of `held` makes room, -1 none
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.what; }

class SlotTest : public ::testing::TestWithParam<SlotCase> {};

// Three slots, two for one address.
TEST_P(SlotTest, AtTheLimitTheSlowestMakesRoom) {
  http::ServeLimits limits = kLimits;
  limits.connections = 3;
  limits.connections_per_address = 2;
  testing::ManualClock clock;
  ConnectionWatch watch(limits, nullptr, clock);
  const SlotCase& c = GetParam();
  struct Open {
    int ends[2];
    ConnectionWatch::Entry* entry;
  };
  std::vector<Open> open(c.held.size());
  auto open_one = [&](size_t i) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, open[i].ends), 0);
    open[i].entry = watch.Opened(open[i].ends[0], c.held[i].address);
    if (c.held[i].phase != Held::Phase::kHeader) {
      watch.HeaderDone(open[i].entry);
    }
    if (c.held[i].phase == Held::Phase::kBody) {
      watch.BodyReading(open[i].entry);
    }
  };
  for (size_t i = 0; i < c.held.size(); ++i) {
    if (!c.held[i].young) {
      open_one(i);
    }
  }
  clock.Advance(2s);
  for (size_t i = 0; i < c.held.size(); ++i) {
    if (c.held[i].young) {
      open_one(i);
    } else {
      open[i].entry->Received(2 * c.held[i].rate);
    }
  }
  ConnectionWatch::Entry* newcomer = watch.Opened(-1, c.newcomer);
  EXPECT_EQ(newcomer->over_limit(), c.want_busy);
  for (size_t i = 0; i < open.size(); ++i) {
    char byte;
    const bool cut = recv(open[i].ends[1], &byte, 1, MSG_DONTWAIT) == 0;
    EXPECT_EQ(cut, static_cast<int>(i) == c.want_cut) << "connection " << i;
    watch.Closed(open[i].entry);
    close(open[i].ends[0]);
    close(open[i].ends[1]);
  }
  watch.Closed(newcomer);
}

using Phase = Held::Phase;

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotTest,
    ::testing::Values(
        SlotCase{.what = "a free slot",
                 .held = {{.address = "127.0.0.2"}, {.address = "127.0.0.3"}},
                 .want_busy = false},
        SlotCase{.what = "an address past its share while slots are free",
                 .held = {{.address = "127.0.0.2"}, {.address = "127.0.0.2"}},
                 .newcomer = "127.0.0.2",
                 .want_busy = true},
        SlotCase{.what = "the oldest header section still trickling makes room",
                 .held = {{.address = "127.0.0.2", .phase = Phase::kBody, .rate = 10},
                          {.address = "127.0.0.3"},
                          {.address = "127.0.0.4", .young = true}},
                 .want_cut = 1},
        SlotCase{.what = "the slowest body makes room",
                 .held = {{.address = "127.0.0.2", .phase = Phase::kBody, .rate = 1100},
                          {.address = "127.0.0.3", .phase = Phase::kBody, .rate = 1050},
                          {.address = "127.0.0.4", .phase = Phase::kBody, .rate = 5000}},
                 .want_cut = 1},
        SlotCase{.what = "the address that holds the most slots makes room",
                 .held = {{.address = "127.0.0.2", .phase = Phase::kBody, .rate = 1100},
                          {.address = "127.0.0.3"},
                          {.address = "127.0.0.2"}},
                 .want_cut = 2},
        SlotCase{
            .what = "a newcomer whose address holds as many as any other",
            .held = {{.address = "127.0.0.2"}, {.address = "127.0.0.3"}, {.address = "127.0.0.4"}},
            .newcomer = "127.0.0.3",
            .want_busy = true},
        SlotCase{.what = "bodies at eight times the minimum rate keep their slots",
                 .held = {{.address = "127.0.0.2", .phase = Phase::kBody, .rate = 8000},
                          {.address = "127.0.0.3", .phase = Phase::kBody, .rate = 9000},
                          {.address = "127.0.0.4", .phase = Phase::kBody, .rate = 100000}},
                 .want_busy = true},
        SlotCase{.what = "connections younger than a second keep their slots",
                 .held = {{.address = "127.0.0.2", .young = true},
                          {.address = "127.0.0.3", .young = true},
                          {.address = "127.0.0.4", .phase = Phase::kBody, .young = true}},
                 .want_busy = true},
        SlotCase{.what = "connections waiting for the server keep their slots",
                 .held = {{.address = "127.0.0.2", .phase = Phase::kWaiting},
                          {.address = "127.0.0.3", .phase = Phase::kWaiting},
                          {.address = "127.0.0.4", .phase = Phase::kWaiting}},
                 .want_busy = true}),
    testing::CaseName<SlotCase>);

TEST(ConnectionWatch, ABusyConnectionIsClosedSoonAfterItsAccept) {
  http::ServeLimits limits = kLimits;
  limits.connections = 1;
  testing::ManualClock clock;
  ConnectionWatch watch(limits, nullptr, clock);
  int held[2], busy[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, held), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, busy), 0);
  ConnectionWatch::Entry* first = watch.Opened(held[0], "127.0.0.2");
  ConnectionWatch::Entry* second = watch.Opened(busy[0], "127.0.0.3");
  EXPECT_TRUE(second->over_limit());
  clock.Advance(ConnectionWatch::kBusyLinger);
  watch.CheckNow();
  char byte;
  EXPECT_EQ(recv(busy[1], &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(recv(held[1], &byte, 1, MSG_DONTWAIT), -1) << "the one with the slot stays";
  EXPECT_EQ(watch.open_count(), 2u) << "open until the server closes them";
  watch.Closed(second);
  ConnectionWatch::Entry* third = watch.Opened(-1, "127.0.0.3");
  EXPECT_TRUE(third->over_limit()) << "the slot is still held";
  watch.Closed(first);
  watch.Closed(third);
  for (int fd : {held[0], held[1], busy[0], busy[1]}) {
    close(fd);
  }
}

}  // namespace
}  // namespace kelvo
