#include "results/slot_table.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelvo::results {

namespace {
constexpr std::size_t kMinTable = 16;
}  // namespace

void SlotTable::Reserve(std::size_t count) {
  if (2 * count <= cells_.size()) {
    return;
  }
  // At least doubling keeps the rebuilds to O(1) amortized per slot.
  const std::size_t table = std::bit_ceil(std::max({kMinTable, 2 * count, 2 * cells_.size()}));
  std::vector<Cell> grown(table);  // the only step that can fail, before any change
  std::swap(cells_, grown);
  mask_ = table - 1;
  for (const Cell& c : grown) {
    if (c.slot != kEmpty) {
      Place(c);
    }
  }
}

void SlotTable::Insert(std::uint32_t hash, std::uint32_t slot) {
  Place({hash, slot});
  ++size_;
}

void SlotTable::Place(const Cell& c) {
  std::size_t i = c.hash & mask_;
  while (cells_[i].slot != kEmpty) {
    i = (i + 1) & mask_;
  }
  cells_[i] = c;
}

void SlotTable::Erase(std::uint32_t hash, std::uint32_t slot) {
  std::size_t hole = hash & mask_;
  while (cells_[hole].slot != slot) {
    hole = (hole + 1) & mask_;
  }
  // Shift back each later cell of the run that may sit in the hole: one whose home is not
  // cyclically within (hole, j]. The run then reads as if the slot had never been there.
  for (std::size_t j = (hole + 1) & mask_; cells_[j].slot != kEmpty; j = (j + 1) & mask_) {
    const std::size_t home = cells_[j].hash & mask_;
    const bool stays = hole < j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) {
      continue;
    }
    cells_[hole] = cells_[j];
    hole = j;
  }
  cells_[hole] = Cell{};
  --size_;
}

void SlotTable::Clear(std::size_t count) {
  const std::size_t table = std::bit_ceil(std::max(kMinTable, 2 * count));
  cells_.assign(table, Cell{});
  mask_ = table - 1;
  size_ = 0;
}

}  // namespace kelvo::results
