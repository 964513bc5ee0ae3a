#include "platform/automation/key_index.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelvo {

namespace {
constexpr std::size_t kMinTable = 16;
}  // namespace

void KeyIndex::Reserve(std::size_t count) {
  if (2 * count > entries_.size()) {
    Rebuild(std::bit_ceil(std::max(kMinTable, 2 * count)));
  }
}

void KeyIndex::Insert(std::uint64_t hash, std::uint32_t slot) {
  // Doubling keeps the rebuilds to O(1) amortized per entry.
  if (2 * (size_ + 1) > entries_.size()) {
    Reserve(std::max(size_ + 1, entries_.size()));
  }
  Place({hash, slot});
  ++size_;
}

void KeyIndex::Place(const Entry& e) {
  std::size_t i = Home(e.hash);
  while (entries_[i].slot != kEmpty) {
    i = Next(i);
  }
  entries_[i] = e;
}

void KeyIndex::Erase(std::uint64_t hash, std::uint32_t slot) {
  std::size_t hole = Home(hash);
  while (entries_[hole].slot != slot) {
    hole = Next(hole);
  }
  // Shift back each later entry of the run that may sit in the hole: one whose home is not
  // cyclically within (hole, j]. The run then reads as if the entry had never been there.
  for (std::size_t j = Next(hole); entries_[j].slot != kEmpty; j = Next(j)) {
    const std::size_t home = Home(entries_[j].hash);
    const bool stays = hole < j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) {
      continue;
    }
    entries_[hole] = entries_[j];
    hole = j;
  }
  entries_[hole] = Entry{};
  --size_;
}

void KeyIndex::Clear(std::size_t count) {
  const std::size_t table = std::bit_ceil(std::max(kMinTable, 2 * count));
  entries_.assign(table, Entry{});
  mask_ = table - 1;
  size_ = 0;
}

void KeyIndex::Rebuild(std::size_t table) {
  std::vector<Entry> grown(table);  // the only step that can fail, before any change
  std::swap(entries_, grown);
  mask_ = table - 1;
  for (const Entry& e : grown) {
    if (e.slot != kEmpty) {
      Place(e);
    }
  }
}

}  // namespace kelvo
