// BodyBudget: the bytes of request bodies `kelvo serve` holds in memory at once. A body
// counts what it has received so far (not what it declares, so that a client that declares
// a large body and sends it slowly holds only what it sent); before a piece is kept it is
// taken from the budget, and the whole body is given back once the page has run. A piece
// that does not fit waits, its connection no longer read, until bytes are given back -
// except for the body that holds the most of those still arriving, which may always go
// on: so some body always completes, is processed and frees its bytes, and the bodies
// held stay within the budget plus one body however many connections send at once. An
// answer waiting to be sent holds its bytes in its body's place; while any answer is held
// no body goes past the budget (the answers are let go once sent or once their client is
// closed for not reading, so the wait ends), so that answers nobody reads cannot add up.
// Thread rules: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace kelvo::http {

class BodyBudget {
 public:
  // One body's share. REQUIRES: it is Released before it goes.
  struct Holder {
    std::uint64_t held = 0;
    bool arriving = false;  // still being received (counts for the one that may always go on)
    bool answer = false;    // holds an answer waiting to be sent
  };

  explicit BodyBudget(std::uint64_t total) : free_(static_cast<std::int64_t>(total)) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` more for `holder`, a body still arriving, and answers true; or answers
  // false, and then `wake` is called once (on the thread of a later Release) when bytes have
  // been given back, to try again.
  bool Take(Holder& holder, std::uint64_t bytes, std::function<void()> wake);
  // The body has arrived whole: it keeps its bytes but no longer competes to go on.
  void Arrived(Holder& holder);
  // The body has been processed: `holder` now holds `bytes` of its answer instead, until it
  // is Released. Taken even past the budget (the answer is in memory already), so that
  // unsent answers keep further bodies waiting (none goes past the budget while an answer
  // is held); the waiting bodies are woken when bytes come back.
  void Keep(Holder& holder, std::uint64_t bytes);
  // Gives back everything `holder` holds and drops a wait of its; the waiting bodies are
  // woken to try again.
  void Release(Holder& holder);

  std::uint64_t free_bytes() const;

 private:
  struct Waiter {
    Holder* holder;
    std::function<void()> wake;
  };

  // Whether `holder` holds the most of the bodies still arriving.
  bool HoldsMost(const Holder& holder) const;
  // Sets what `holder` holds to `bytes` (it no longer arrives) and answers the wakes of the
  // waiting bodies, to be called outside the lock, when they should try again.
  std::vector<std::function<void()>> Set(Holder& holder, std::uint64_t bytes);

  mutable std::mutex mutex_;
  std::int64_t free_;          // below 0 while the body that may always go on is past the budget
  std::uint64_t answers_ = 0;  // what the answers waiting to be sent hold
  std::unordered_set<Holder*> arriving_;
  std::vector<Waiter> waiting_;
};

}  // namespace kelvo::http
