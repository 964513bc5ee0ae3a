// SlotTable: an open-addressing table of slot numbers for Form's compact entries, found by
// a 32-bit hash of their keys: eight bytes a cell, the hash beside the slot so that a probe
// reads no entry it passes over. Linear probing with at most half the cells in use, and
// removal by shifting later cells back, so no tombstones build up. The owner keeps the
// keys and says, through a match function, whether a slot holds the key sought.
// Thread rules: none of its own; one owner, one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::results {

class SlotTable {
 public:
  // The first slot recorded under `hash` for which `match(slot)` holds, if any.
  template <typename Match>
  std::optional<std::uint32_t> Find(std::uint32_t hash, Match match) const {
    if (cells_.empty()) {
      return std::nullopt;
    }
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Cell& c = cells_[i];
      if (c.slot == kEmpty) {
        return std::nullopt;
      }
      if (c.hash == hash && match(c.slot)) {
        return c.slot;
      }
    }
  }
  // Makes room for `count` slots in all, so that Insert up to that many cannot fail.
  void Reserve(std::size_t count);
  // Records `slot` under `hash`. REQUIRES: room for it (Reserve); no equal key is recorded.
  void Insert(std::uint32_t hash, std::uint32_t slot);
  // Forgets `slot`, recorded under `hash`. REQUIRES: it is recorded.
  void Erase(std::uint32_t hash, std::uint32_t slot);
  // Forgets everything and keeps room for `count` slots.
  void Clear(std::size_t count);
  std::size_t size() const { return size_; }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  struct Cell {
    std::uint32_t hash = 0;
    std::uint32_t slot = kEmpty;
  };
  void Place(const Cell& c);

  std::vector<Cell> cells_;  // a power of two in size, or empty
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kelvo::results
