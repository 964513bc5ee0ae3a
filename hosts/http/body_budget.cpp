/*
 * Charges request-body bytes against one free total, all under a single mutex. Take either charges
 * a piece at once or queues a wake; Keep and Release go through Set, which replaces the holder's
 * charge and hands back the queued wakes. A wake reserves nothing: the woken body has to call Take
 * again.
 */
#include "http/body_budget.h"

namespace kelvo::http {

bool BodyBudget::Take(Holder& holder, std::uint64_t bytes, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (!holder.arriving) {
    holder.arriving = true;
    arriving_.insert(&holder);
  }
  const auto n = static_cast<std::int64_t>(bytes);
  // With free_ at 10, a piece of 30 is still taken if no answer is held and this body holds the
  // most, leaving free_ at -20.
  if (n <= free_ || (answers_ == 0 && HoldsMost(holder))) {
    free_ -= n;
    holder.held += bytes;
    return true;
  }
  waiting_.push_back({&holder, std::move(wake)});
  return false;
}

void BodyBudget::Arrived(Holder& holder) {
  std::lock_guard lock(mutex_);
  holder.arriving = false;
  arriving_.erase(&holder);
}

void BodyBudget::Keep(Holder& holder, std::uint64_t bytes) {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    wakes = Set(holder, bytes);
    // Set clears this flag, so it can only be raised afterwards.
    holder.answer = true;
    answers_ += bytes;
  }
  // Outside the lock: a wake resumes a connection, which takes the server's own locks.
  for (auto& w : wakes) {
    w();
  }
}

void BodyBudget::Release(Holder& holder) {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    // Dropped before Set, which would otherwise return this holder's own wake too.
    std::erase_if(waiting_, [&holder](const Waiter& w) { return w.holder == &holder; });
    wakes = Set(holder, 0);
  }
  for (auto& w : wakes) {
    w();
  }
}

std::vector<std::function<void()>> BodyBudget::Set(Holder& holder, std::uint64_t bytes) {
  const bool gave_back = holder.held > bytes;
  if (holder.answer) {
    answers_ -= holder.held;
    holder.answer = false;
  }
  free_ += static_cast<std::int64_t>(holder.held) - static_cast<std::int64_t>(bytes);
  holder.held = bytes;
  holder.arriving = false;
  arriving_.erase(&holder);
  std::vector<std::function<void()>> wakes;
  // Bytes given back, or one body fewer still arriving (another may now hold the most).
  if (gave_back || !waiting_.empty()) {
    for (auto& w : waiting_) {
      wakes.push_back(std::move(w.wake));
    }
    waiting_.clear();
  }
  return wakes;
}

std::uint64_t BodyBudget::free_bytes() const {
  std::lock_guard lock(mutex_);
  return free_ > 0 ? static_cast<std::uint64_t>(free_) : 0;
}

bool BodyBudget::HoldsMost(const Holder& holder) const {
  for (const Holder* other : arriving_) {
    // Equal holdings are settled by address, so two arriving bodies never both count as the
    // largest.
    if (other != &holder &&
        (other->held > holder.held || (other->held == holder.held && other < &holder))) {
      return false;
    }
  }
  return true;
}

}  // namespace kelvo::http
