// BodyBudget: the bytes of request bodies `kelvo serve` holds in memory at once. A request
// takes its share (its declared length, or the largest body for a chunked one) before the
// first byte of its body is read, and gives it back once the page has run; a request that
// finds the budget spent waits, first come first served, without being read. So the bodies
// held stay within the budget however many connections send at once, and a body once
// admitted can always be read to its end.
// Thread rules: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace kelvo::tool {

class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t total) : free_(total) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` now and answers true, or queues the request and answers false; then
  // `granted` is called (on the thread of a later Give) once the bytes are taken for it.
  // `ticket` names the queued request for Cancel. REQUIRES: bytes <= the total.
  bool Take(std::uint64_t bytes, const void* ticket, std::function<void()> granted);
  // Gives back bytes taken before.
  void Give(std::uint64_t bytes);
  // Drops a queued request (its connection went away); answers whether it was still
  // queued (when not, its bytes were taken for it and must be given back).
  bool Cancel(const void* ticket);

 private:
  // Adds `returned` to the free bytes, drops the waiter `cancelled` (when not null; answers
  // whether it was there) and grants the waiters that now fit, in order.
  bool Settle(std::uint64_t returned, const void* cancelled);

  struct Waiter {
    std::uint64_t bytes;
    const void* ticket;
    std::function<void()> granted;
  };

  std::mutex mutex_;
  std::uint64_t free_;
  std::deque<Waiter> waiting_;
};

}  // namespace kelvo::tool
