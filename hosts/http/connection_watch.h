// ConnectionWatch: the deadlines of `kelvo serve`'s open connections. A connection must
// deliver its whole header section within the header timeout of its accept, and then its
// body at no less than the minimum rate over each rate window; one that does not is cut
// off (its socket shut down, so that the server's event loop closes it). Waiting for the
// body budget, for a worker or for the answer to be sent is not counted against a client.
// It also counts the open connections: one opened while the limit is reached is marked, to
// be answered 503. The time is the given clock's.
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

  class Entry {
   public:
    // Whether the connection was opened while the limit was reached.
    bool over_limit() const { return over_limit_; }
    // Counts body bytes as they arrive.
    void Received(std::uint64_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }

   private:
    friend class ConnectionWatch;
    enum class Phase { kHeader, kBody, kResting };

    int fd_ = -1;
    bool over_limit_ = false;
    bool cut_ = false;
    Phase phase_ = Phase::kHeader;
    Clock::TimePoint since_;  // the accept, or the start of the current rate window
    std::uint64_t window_start_bytes_ = 0;
    std::atomic<std::uint64_t> received_{0};
  };

  ConnectionWatch(const ServeLimits& limits, Log log, const Clock& clock = SteadyClock());
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // A connection accepted on socket `fd`; its entry lives until Closed.
  Entry* Opened(int fd);
  void Closed(Entry* entry);

  // The header section has arrived: its deadline is off.
  void HeaderDone(Entry* entry);
  // The body is being read from now on (again): the rate counts from here.
  void BodyReading(Entry* entry);
  // Nothing is asked of the client for now (waiting for the budget or a worker, answering).
  void Resting(Entry* entry);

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
  void Cut(Entry& e, const char* why);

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
