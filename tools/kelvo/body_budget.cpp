#include "kelvo/body_budget.h"

#include <vector>

namespace kelvo::tool {

bool BodyBudget::Take(std::uint64_t bytes, const void* ticket, std::function<void()> granted) {
  std::lock_guard lock(mutex_);
  // Nobody overtakes a request already waiting, so a large body is not starved by small ones.
  if (waiting_.empty() && bytes <= free_) {
    free_ -= bytes;
    return true;
  }
  waiting_.push_back({bytes, ticket, std::move(granted)});
  return false;
}

void BodyBudget::Give(std::uint64_t bytes) { Settle(bytes, nullptr); }

bool BodyBudget::Cancel(const void* ticket) { return Settle(0, ticket); }

bool BodyBudget::Settle(std::uint64_t returned, const void* cancelled) {
  std::vector<std::function<void()>> grants;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    free_ += returned;
    for (auto it = waiting_.begin(); cancelled && it != waiting_.end(); ++it) {
      if (it->ticket == cancelled) {
        waiting_.erase(it);
        found = true;
        break;
      }
    }
    while (!waiting_.empty() && waiting_.front().bytes <= free_) {
      free_ -= waiting_.front().bytes;
      grants.push_back(std::move(waiting_.front().granted));
      waiting_.pop_front();
    }
  }
  // Outside the lock: a grant resumes a connection, which takes the server's own locks.
  for (auto& g : grants) {
    g();
  }
  return found;
}

}  // namespace kelvo::tool
