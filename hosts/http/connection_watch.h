// ConnectionWatch: the open connections of `kelvo serve`, their deadlines and who gets a
// slot. A connection must deliver its whole header section within the header timeout of
// its accept; then its body at no less than the minimum rate over each rate window, and
// whole within the time its declared length takes at that rate (plus one window); then it
// must take each block of its answer within the send timeout. One that does not is cut off
// (its socket shut down, so that the server's event loop closes it). Waiting for the body
// budget or for a worker is not counted against a client.
//
// Slots: at most `connections` are read at once, and at most `connections_per_address`
// from one client address. A new connection past the address's share is busy (to be
// answered 503 at once). One past the whole limit takes the place of the slowest
// connection still sending its request from the address that holds the most slots, if that
// address holds more than the newcomer's (so that a flood from a few addresses cannot keep
// others out, and its own newcomers do not take each other's places). The slowest is one
// still in its header section (the oldest first) or a body arriving at less than
// kDroppableRateFactor times the minimum rate (the slowest first); one younger than
// kYoungest, whose pace is not known yet, is spared unless its address holds many. Only
// when there is none is the newcomer busy. A busy connection is closed soon after, whether
// or not its request has arrived. Behind a proxy every connection has the proxy's address,
// so none makes room for another. The time is the given clock's.
// Thread rules: every member may be called from any thread; a thread of its own checks
// the deadlines every tick.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "http/clock.h"
#include "http/serve_limits.h"

namespace kelvo::http {

class ConnectionWatch {
 public:
  using Log = std::function<void(const std::string& line)>;

  // A connection younger than this is not cut to make room, unless its address holds more
  // than kProtectedShare slots (more than a browser opens to one server).
  static constexpr auto kYoungest = std::chrono::seconds(1);
  static constexpr std::size_t kProtectedShare = 8;
  // A body arriving faster than this many times the minimum rate is never cut to make room.
  static constexpr std::uint64_t kDroppableRateFactor = 8;
  // A busy connection is closed this long after its accept.
  static constexpr auto kBusyLinger = std::chrono::milliseconds(250);

  class Entry {
   public:
    // Whether the connection got no slot: it is to be answered 503 at once.
    bool over_limit() const { return over_limit_; }
    // Counts body bytes as they arrive.
    void Received(std::uint64_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }

   private:
    friend class ConnectionWatch;
    enum class Phase { kHeader, kBody, kResting, kSending };

    int fd_ = -1;
    std::string address_;
    bool over_limit_ = false;
    bool cut_ = false;
    Phase phase_ = Phase::kHeader;
    Clock::TimePoint opened_;
    Clock::TimePoint since_;  // the accept, the start of the rate window or of the wait
    std::uint64_t window_start_bytes_ = 0;
    // The body's time: what it may take in all, what it took before its current reading.
    Clock::Duration body_allowed_ = Clock::Duration::max();
    Clock::Duration body_used_{0};
    Clock::TimePoint body_since_;
    std::atomic<std::uint64_t> received_{0};
  };

  ConnectionWatch(const ServeLimits& limits, Log log, const Clock& clock = SteadyClock());
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // A connection accepted on socket `fd` from `address`; its entry lives until Closed.
  Entry* Opened(int fd, const std::string& address);
  void Closed(Entry* entry);

  // The header section has arrived: its deadline is off.
  void HeaderDone(Entry* entry);
  // The body will be `bytes` long (at most): it must arrive within the time that takes at
  // the minimum rate, plus one rate window.
  void BodyExpected(Entry* entry, std::uint64_t bytes);
  // The body is being read from now on (again): the rate counts from here.
  void BodyReading(Entry* entry);
  // Nothing is asked of the client for now (waiting for the budget or a worker).
  void Resting(Entry* entry);
  // The answer is being sent, and the client took its last block now: it must take the
  // next within the send timeout.
  void Sending(Entry* entry);

  // Closes every connection whose header section has not arrived yet: it carries no
  // request to finish (the server is stopping).
  void CutThoseWithoutRequest();
  // Blocks until no connection is open.
  void WaitUntilNoneOpen();
  std::size_t open_count() const;

  // Checks the deadlines now, as the watch's own thread does every tick (for a test that
  // moves its clock).
  void CheckNow();

 private:
  void Check();
  void Cut(Entry& e, const std::string& why);
  // Whether `e` holds a slot: not busy and not cut off.
  static bool HoldsSlot(const Entry& e) { return !e.over_limit_ && !e.cut_; }
  std::size_t SlotsHeldFrom(const std::string& address) const;
  // The connection to cut to make room for a newcomer from `newcomer`, or nullptr.
  Entry* Slowest(const std::string& newcomer, Clock::TimePoint now) const;
  // Bytes a second the body has arrived at while it was read.
  static double BodyRate(const Entry& e, Clock::TimePoint now);
  // The time the body has been read so far (waits not counted).
  static Clock::Duration BodyTime(const Entry& e, Clock::TimePoint now);

  ServeLimits limits_;
  Log log_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_set<Entry*> open_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace kelvo::http
