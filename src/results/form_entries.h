// FormEntries: the entries of one clsForm, kept compact. A field of the walk is its name
// and value as places in the request body (which the entries keep alive for as long as
// they live), a key of the page's own in one text arena; each entry is about 32 bytes and
// a table cell, with no item object, no copy of the key and no list of items per
// enumeration. An item is made when a page asks for an entry, and given out again while
// the page holds it; once changed (or joined, or added by the page) the entries keep it.
// The keyed-collection rules of clsForm hold as for any keyed collection: insertion
// order, 1-based positions, case-insensitive unique keys, the errors of a bad index, and
// enumerators that yield the entries as they stood when made.
// Thread rules: none of its own; one owner, one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/position_tree.h"
#include "results/slot_table.h"

namespace kelvo::results {

class ClsFormItem;

class FormEntries : public std::enable_shared_from_this<FormEntries> {
 public:
  FormEntries();
  ~FormEntries();
  FormEntries(const FormEntries&) = delete;
  FormEntries& operator=(const FormEntries&) = delete;

  // A plain field of the walk: `name` (also its key) and `value` lie in `body`'s bytes.
  // A name already taken joins the value to the stored one with ",".
  void AddField(const ByteArray& body, std::span<const std::uint8_t> name,
                std::span<const std::uint8_t> value);
  // Keeps `item` under `key`; answers false, changing nothing, when the key is taken.
  bool AddIfNew(const std::shared_ptr<ClsFormItem>& item, TextView key);
  // The item stored under `key`, kept from now on (for a join). REQUIRES: the key is taken.
  std::shared_ptr<ClsFormItem> Stored(TextView key);

  // By position (numeric index: 9 when out of range) or by key (text: 5 when missing).
  std::shared_ptr<ClsFormItem> Item(const Variant& index);
  // Removes by position or key, with the errors of Item; later entries move up.
  void Remove(const Variant& index);
  std::int32_t Count() const { return static_cast<std::int32_t>(positions_.live()); }
  std::shared_ptr<Enumerator> NewEnum();

  // From an item made for the slot: it is about to change (keep it), or it goes.
  void Keep(std::uint32_t slot, ClsFormItem* item);
  void Forget(std::uint32_t slot, const ClsFormItem* item);

 private:
  class Enumeration;
  friend class Enumeration;
  static constexpr std::uint16_t kTextKey = 0xFFFF;  // the key lies in key_text_
  struct Entry {
    std::uint32_t name_at = 0;  // the name (and key): in the source's bytes or key_text_
    std::uint32_t name_length = 0;
    std::uint32_t value_at = 0;  // the value, in the source's bytes
    std::uint32_t value_length = 0;
    std::uint32_t hash = 0;  // of the key, without regard to case
    std::uint16_t source = 0;
    bool live = true;
    bool kept = false;            // `item` is held by kept_
    ClsFormItem* item = nullptr;  // the item made for this entry, while it lives
  };
  struct Source {
    std::shared_ptr<const void> owner;
    const std::uint8_t* base = nullptr;
  };

  std::uint32_t HashOf(TextView key) const;
  // `bytes` through the code page, in scratch_ (valid until the next call).
  TextView AsText(std::span<const std::uint8_t> bytes) const;
  bool KeyEquals(const Entry& e, TextView key) const;
  bool KeyEqualsBytes(const Entry& e, std::span<const std::uint8_t> key) const;
  std::optional<std::uint32_t> FindKey(TextView key) const;
  std::uint32_t SlotOf(const Variant& index) const;
  std::uint16_t SourceOf(const ByteArray& body);
  // Room for one more entry before anything changes, so that a failed add changes nothing.
  void ReserveOne();
  std::uint32_t Append(Entry e);
  std::shared_ptr<ClsFormItem> ItemAt(std::uint32_t slot, bool keep);
  void KeepItem(std::uint32_t slot, std::shared_ptr<ClsFormItem> item);
  Text NameText(const Entry& e) const;
  Text ValueText(const Entry& e) const;
  void Kill(std::uint32_t slot);
  void Compact();
  // Every enumerator still going takes its own list of the rest, before the entries change.
  void FreezeEnumerations();

  std::vector<Entry> entries_;
  std::vector<Source> sources_;
  Text key_text_;
  PositionTree positions_;
  SlotTable by_key_;
  std::unordered_map<std::uint32_t, std::shared_ptr<ClsFormItem>> kept_;
  std::vector<std::weak_ptr<Enumeration>> enumerations_;
  mutable Text scratch_;
};

}  // namespace kelvo::results
