// Collection: the runtime's keyed collection. Entries keep insertion order and are reached
// by 1-based position (a numeric index) or by key (a text index, even one that reads as a
// number). Keys are unique without regard to letter case.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/automation/dispatch.h"

namespace kelvo {

class Collection {
 public:
  Collection();
  ~Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // Appends `item`; with a key that is already taken raises 457 and changes nothing.
  void Add(Variant item, std::optional<Text> key);
  // As Add, but a key already taken answers false instead of raising (for callers that
  // expect repeats and would otherwise pay for an exception each time).
  bool AddIfNew(Variant item, std::optional<Text> key);
  // By position (numeric index: 9 when out of range) or by key (text: 5 when missing).
  Variant Item(const Variant& index) const;
  // Removes by position or key, with the same errors as Item; later entries move up.
  void Remove(const Variant& index);
  std::int32_t Count() const;
  // An enumerator over the entries as they stand now.
  std::shared_ptr<Enumerator> NewEnum() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo
