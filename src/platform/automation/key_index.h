// KeyIndex: an open-addressing table from key hashes to slot numbers, for the keyed
// collection. It holds no keys: the owner keeps each key in its slot and says, through a
// match function, whether a slot's key is the one sought. Linear probing with at most half
// the table in use, and removal by shifting later entries back, so no tombstones build up.
// Thread rules: none of its own; one owner, one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo {

class KeyIndex {
 public:
  // The slot whose key has `hash` and satisfies `match(slot)`, if any.
  template <typename Match>
  std::optional<std::uint32_t> Find(std::uint64_t hash, Match match) const {
    if (entries_.empty()) {
      return std::nullopt;
    }
    for (std::size_t i = Home(hash);; i = Next(i)) {
      const Entry& e = entries_[i];
      if (e.slot == kEmpty) {
        return std::nullopt;
      }
      if (e.hash == hash && match(e.slot)) {
        return e.slot;
      }
    }
  }
  // Makes room for `count` entries in all, so that Insert up to that many cannot fail.
  void Reserve(std::size_t count);
  // Records `slot` under `hash`. REQUIRES: no slot with an equal key is recorded.
  void Insert(std::uint64_t hash, std::uint32_t slot);
  // Forgets `slot`, recorded under `hash`. REQUIRES: it is recorded.
  void Erase(std::uint64_t hash, std::uint32_t slot);
  // Forgets everything and keeps room for `count` entries.
  void Clear(std::size_t count);
  std::size_t size() const { return size_; }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  struct Entry {
    std::uint64_t hash = 0;
    std::uint32_t slot = kEmpty;
  };

  std::size_t Home(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & mask_; }
  std::size_t Next(std::size_t i) const { return (i + 1) & mask_; }
  void Place(const Entry& e);
  void Rebuild(std::size_t table);

  std::vector<Entry> entries_;  // a power of two in size, or empty
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kelvo
