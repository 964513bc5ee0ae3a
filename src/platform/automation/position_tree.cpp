#include "platform/automation/position_tree.h"

#include <bit>

namespace kelvo {

namespace {
std::uint32_t LowBit(std::uint32_t i) { return i & (~i + 1); }
}  // namespace

void PositionTree::Append() {
  // The new node covers (i - lowbit(i), i]: the new slot plus the nodes that tile the rest.
  const std::uint32_t i = slot_count() + 1;
  std::uint32_t sum = 1;
  for (std::uint32_t j = i - 1; j > i - LowBit(i); j -= LowBit(j)) {
    sum += tree_[j - 1];
  }
  tree_.push_back(sum);
  ++live_;
}

void PositionTree::Kill(std::uint32_t slot) {
  for (std::uint32_t i = slot + 1; i <= slot_count(); i += LowBit(i)) {
    --tree_[i - 1];
  }
  --live_;
}

std::uint32_t PositionTree::SlotAt(std::uint32_t position) const {
  // Descends from the largest power of two: `base` ends as the last slot number whose
  // prefix holds fewer than `position` live slots, so slot `base` (0-based) is the one.
  std::uint32_t base = 0;
  for (std::uint32_t step = std::bit_floor(slot_count()); step != 0; step >>= 1) {
    const std::uint32_t next = base + step;
    if (next <= slot_count() && tree_[next - 1] < position) {
      base = next;
      position -= tree_[next - 1];
    }
  }
  return base;
}

void PositionTree::Reset(std::uint32_t live) {
  tree_.assign(live, 0);
  for (std::uint32_t i = 1; i <= live; ++i) {
    tree_[i - 1] = LowBit(i);
  }
  live_ = live;
}

}  // namespace kelvo
