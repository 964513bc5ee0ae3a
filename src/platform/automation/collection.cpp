#include "platform/automation/collection.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/automation/key_hash.h"
#include "platform/automation/position_tree.h"

namespace kelvo {

// Entries live in slots that are only ever appended. A removal empties its slot and marks
// it dead in the position tree, which turns a 1-based position into a slot in O(log n);
// the key map goes straight from a key to its slot. When dead slots outnumber live ones
// they are squeezed out in one pass, so each removal costs O(log n) amortized and the
// slots never take more than about twice the room of the entries.
struct Collection::Impl {
  using KeyMap = std::unordered_map<Text, std::uint32_t, CaseFoldHash, CaseFoldEqual>;
  struct Slot {
    Variant item;
    // The entry's node in by_key (nodes do not move when the map rehashes), or null for an
    // entry added without a key.
    KeyMap::value_type* key = nullptr;
    bool live = true;
  };

  // Below this many dead slots squeezing is not worth a pass.
  static constexpr std::uint32_t kMinDeadToCompact = 64;

  std::vector<Slot> slots;
  PositionTree positions;
  KeyMap by_key;

  std::uint32_t SlotOf(const Variant& index) const {
    if (index.IsText()) {
      auto it = by_key.find(TextView(index.text()));
      if (it == by_key.end()) RaiseRuntime(err::kInvalidArgument);
      return it->second;
    }
    const std::int32_t position = index.ToLong();
    if (position < 1 || static_cast<std::uint32_t>(position) > positions.live()) {
      RaiseRuntime(err::kSubscriptOutOfRange);
    }
    return positions.SlotAt(static_cast<std::uint32_t>(position));
  }

  void Kill(std::uint32_t slot) {
    Slot& s = slots[slot];
    if (s.key) by_key.erase(by_key.find(TextView(s.key->first)));
    // The entry's reference goes now, not at the next squeeze, but only once the
    // collection is whole again, in case letting go of the item runs code of its own.
    Variant released = std::move(s.item);
    s = Slot{{}, nullptr, false};
    positions.Kill(slot);
    // Dead slots at the end go at once: taking entries off the end (as the rollback of a
    // failed upload does) then never needs a squeeze.
    while (!slots.empty() && !slots.back().live) {
      slots.pop_back();
      positions.DropLast();
    }
    const std::uint32_t dead = positions.slot_count() - positions.live();
    if (dead >= kMinDeadToCompact && dead > positions.live()) {
      Compact();
    }
  }

  void Compact() {
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].live) continue;
      if (slots[i].key) slots[i].key->second = kept;
      if (i != kept) slots[kept] = std::move(slots[i]);
      ++kept;
    }
    slots.resize(kept);
    positions.Reset(kept);
  }
};

namespace {

class SnapshotEnumerator : public Enumerator {
 public:
  explicit SnapshotEnumerator(std::vector<Variant> items) : items_(std::move(items)) {}
  bool Next(Variant& out) override {
    if (next_ >= items_.size()) return false;
    out = items_[next_++];
    return true;
  }

 private:
  std::vector<Variant> items_;
  size_t next_ = 0;
};

}  // namespace

Collection::Collection() : impl_(std::make_unique<Impl>()) {}
Collection::~Collection() = default;

void Collection::Add(Variant item, std::optional<Text> key) {
  auto& m = *impl_;
  if (key && m.by_key.contains(TextView(*key))) RaiseRuntime(err::kKeyExists);
  constexpr auto kMaxSlots = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (m.positions.slot_count() >= kMaxSlots) {
    RaiseRuntime(err::kOutOfMemory);
  }
  // Every step that can run out of memory comes before the next one changes anything, so
  // a failed Add leaves the collection as it was.
  const std::uint32_t slot = m.positions.slot_count();
  if (m.slots.size() == m.slots.capacity())
    m.slots.reserve(std::max<std::size_t>(16, 2 * m.slots.size()));
  Impl::KeyMap::value_type* node = nullptr;
  if (key) node = &*m.by_key.emplace(std::move(*key), slot).first;
  try {
    m.positions.Append();
  } catch (...) {
    if (node) m.by_key.erase(m.by_key.find(TextView(node->first)));
    throw;
  }
  m.slots.push_back({std::move(item), node, true});
}

Variant Collection::Item(const Variant& index) const {
  return impl_->slots[impl_->SlotOf(index)].item;
}

void Collection::Remove(const Variant& index) { impl_->Kill(impl_->SlotOf(index)); }

std::int32_t Collection::Count() const {
  return static_cast<std::int32_t>(impl_->positions.live());
}

std::shared_ptr<Enumerator> Collection::NewEnum() const {
  std::vector<Variant> items;
  items.reserve(impl_->positions.live());
  for (const auto& s : impl_->slots) {
    if (s.live) items.push_back(s.item);
  }
  return std::make_shared<SnapshotEnumerator>(std::move(items));
}

}  // namespace kelvo
