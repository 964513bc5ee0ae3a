// ListingOrder: the order in which the stored files are listed, and the bounded selection
// every listing uses: the first `count` entries in that order out of any number, holding
// no more than `count` of them while the rest pass by.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::web {

struct ListingOrder {
  enum class Key { kTime, kName, kSize } key = Key::kTime;
  bool descending = true;  // newest (or largest, or last by name) first
  // Only the entries whose name holds these bytes (ASCII letters in any case); "" for all.
  std::string name_contains = {};
};

// Whether `name` holds `part`, ASCII letters compared without their case.
inline bool NameHolds(std::string_view name, std::string_view part) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(name.begin(), name.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != name.end();
}

// Keeps the first `count` of the entries offered, by `before` (a strict order: a comes
// before b). Offer costs O(log count); Take answers them in order.
template <typename Entry, typename Before>
class FirstEntries {
 public:
  FirstEntries(std::size_t count, Before before) : count_(count), before_(before) {}

  void Offer(Entry e) {
    if (count_ == 0) {
      return;
    }
    if (kept_.size() < count_) {
      kept_.push_back(std::move(e));
      std::push_heap(kept_.begin(), kept_.end(), before_);
    } else if (before_(e, kept_.front())) {
      // The heap's top is the last of those kept: the new entry takes its place.
      std::pop_heap(kept_.begin(), kept_.end(), before_);
      kept_.back() = std::move(e);
      std::push_heap(kept_.begin(), kept_.end(), before_);
    }
  }

  std::vector<Entry> Take() && {
    std::sort_heap(kept_.begin(), kept_.end(), before_);
    return std::move(kept_);
  }

 private:
  std::size_t count_;
  Before before_;
  std::vector<Entry> kept_;
};

}  // namespace kelvo::web
