#include "platform/automation/collection.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/automation/key_hash.h"
#include "platform/automation/key_index.h"
#include "platform/automation/position_tree.h"

namespace kelvo {

// Entries live in slots that are only ever appended. A removal empties its slot and marks
// it dead in the position tree, which turns a 1-based position into a slot in O(log n);
// the key index goes straight from a key's hash to its slot. Dead slots at the end are
// dropped at once; when dead slots outnumber live ones they are squeezed out in one pass,
// so each removal costs O(log n) amortized and the slots never take much more than twice
// the room of the entries.
struct Collection::Impl {
  struct Slot {
    Variant item;
    Text key;  // as added; compared without regard to case
    std::uint64_t hash = 0;
    bool has_key = false;
    bool live = true;
  };

  // Below this many dead slots squeezing is not worth a pass.
  static constexpr std::uint32_t kMinDeadToCompact = 64;

  std::vector<Slot> slots;
  PositionTree positions;
  KeyIndex by_key;

  static std::uint64_t HashOf(TextView key) { return CaseFoldHash{}(key); }

  std::optional<std::uint32_t> FindKey(TextView key, std::uint64_t hash) const {
    return by_key.Find(hash,
                       [&](std::uint32_t slot) { return EqualsIgnoreCase(slots[slot].key, key); });
  }

  std::uint32_t SlotOf(const Variant& index) const {
    if (index.IsText()) {
      auto slot = FindKey(index.text(), HashOf(index.text()));
      if (!slot) {
        RaiseRuntime(err::kInvalidArgument);
      }
      return *slot;
    }
    const std::int32_t position = index.ToLong();
    if (position < 1 || static_cast<std::uint32_t>(position) > positions.live()) {
      RaiseRuntime(err::kSubscriptOutOfRange);
    }
    return positions.SlotAt(static_cast<std::uint32_t>(position));
  }

  bool AddIfNew(Variant& item, std::optional<Text>& key) {
    const std::uint64_t hash = key ? HashOf(*key) : 0;
    if (key && FindKey(*key, hash)) {
      return false;
    }
    constexpr auto kMaxSlots = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (positions.slot_count() >= kMaxSlots) {
      RaiseRuntime(err::kOutOfMemory);
    }
    // Every step that can run out of memory comes before anything changes, so a failed
    // Add leaves the collection as it was.
    if (slots.size() == slots.capacity()) {
      slots.reserve(std::max<std::size_t>(16, 2 * slots.size()));
    }
    if (key) {
      by_key.Reserve(by_key.size() + 1);
    }
    const std::uint32_t slot = positions.slot_count();
    positions.Append();
    if (key) {
      by_key.Insert(hash, slot);
    }
    slots.push_back({std::move(item), key ? std::move(*key) : Text(), hash, key.has_value(), true});
    return true;
  }

  void Kill(std::uint32_t slot) {
    Slot& s = slots[slot];
    if (s.has_key) {
      by_key.Erase(s.hash, slot);
    }
    // The entry's reference goes now, not at the next squeeze, but only once the
    // collection is whole again, in case letting go of the item runs code of its own.
    Variant released = std::move(s.item);
    s = Slot{{}, {}, 0, false, false};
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

  // Renumbers the live slots from 0. Nothing here allocates: every container shrinks.
  void Compact() {
    by_key.Clear(by_key.size());
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].live) {
        continue;
      }
      if (i != kept) {
        slots[kept] = std::move(slots[i]);
      }
      if (slots[kept].has_key) {
        by_key.Insert(slots[kept].hash, kept);
      }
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
    if (next_ >= items_.size()) {
      return false;
    }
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
  if (!impl_->AddIfNew(item, key)) {
    RaiseRuntime(err::kKeyExists);
  }
}

bool Collection::AddIfNew(Variant item, std::optional<Text> key) {
  return impl_->AddIfNew(item, key);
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
    if (s.live) {
      items.push_back(s.item);
    }
  }
  return std::make_shared<SnapshotEnumerator>(std::move(items));
}

}  // namespace kelvo
