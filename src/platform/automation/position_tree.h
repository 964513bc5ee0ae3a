// PositionTree: which slots of an append-only slot array are live, kept as a Fenwick tree
// of live counts, so that the n-th live slot (a 1-based position) and the removal of a
// slot each cost O(log slots) instead of shifting every later entry.
// Thread rules: none of its own; one owner, one thread.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvo {

class PositionTree {
 public:
  // Adds a live slot at the end; its slot number is the old slot_count().
  void Append();
  // Marks a live slot dead. REQUIRES: `slot` is live.
  void Kill(std::uint32_t slot);
  // Forgets the last slot. REQUIRES: it is dead.
  void DropLast() { tree_.pop_back(); }
  // The slot of the live entry at 1-based `position`. REQUIRES: 1 <= position <= live().
  std::uint32_t SlotAt(std::uint32_t position) const;
  // Starts again with `live` slots, all live (after the owner has compacted its slots).
  void Reset(std::uint32_t live);

  std::uint32_t live() const { return live_; }
  std::uint32_t slot_count() const { return static_cast<std::uint32_t>(tree_.size()); }

 private:
  // tree_[i - 1] holds the live count of slots (i - lowbit(i), i], 1-based.
  std::vector<std::uint32_t> tree_;
  std::uint32_t live_ = 0;
};

}  // namespace kelvo
