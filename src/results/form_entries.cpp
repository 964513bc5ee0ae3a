/*
 * Stores form fields as slots, each pointing at bytes of a request body or at a key in the text
 * arena, and finds them by key hash or position. One slot number indexes the entry list, the
 * position tree and the kept items alike, so additions, removals and compaction must change them
 * together. Items are built on demand: an unkept one is reached by raw pointer and reports its own
 * end, while a changed one is held in kept_. Enumerators are frozen before an entry is added or
 * removed.
 */
#include "results/form_entries.h"

#include <algorithm>
#include <limits>

#include "platform/automation/failure.h"
#include "platform/automation/key_hash.h"
#include "platform/codepage/codepage.h"
#include "results/form_item.h"

namespace kelvo::results {

namespace {
// Below this many dead slots squeezing is not worth a pass.
constexpr std::uint32_t kMinDeadToCompact = 64;
constexpr auto kMaxSlots = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

std::shared_ptr<ClsFormItem> Shared(ClsFormItem* item) {
  return std::static_pointer_cast<ClsFormItem>(item->shared_from_this());
}
}  // namespace

// Walks the entries as they stand; before they change, it takes a list of the items it
// has still to give, so that it yields the entries as they stood when it was made.
class FormEntries::Enumeration : public Enumerator {
 public:
  explicit Enumeration(std::shared_ptr<FormEntries> entries) : entries_(std::move(entries)) {}

  bool Next(Variant& out) override {
    if (!entries_) {
      if (next_ >= rest_.size()) {
        return false;
      }
      out = Variant(DispatchRef(rest_[next_++]));
      return true;
    }
    const std::vector<Entry>& v = entries_->entries_;
    while (slot_ < v.size() && !v[slot_].live) {
      ++slot_;
    }
    if (slot_ >= v.size()) {
      return false;
    }
    out = Variant(DispatchRef(entries_->ItemAt(slot_, false)));
    ++slot_;
    return true;
  }

  // With three live entries and one already given, takes the items of slots 1 and 2. Dropping
  // entries_ afterwards is also what switches Next over to the list.
  void Freeze() {
    if (!entries_) {
      return;
    }
    const std::vector<Entry>& v = entries_->entries_;
    std::vector<std::shared_ptr<ClsFormItem>> rest;
    for (auto slot = static_cast<std::uint32_t>(slot_); slot < v.size(); ++slot) {
      if (v[slot].live) {
        rest.push_back(entries_->ItemAt(slot, false));
      }
    }
    rest_ = std::move(rest);
    entries_.reset();
  }

 private:
  std::shared_ptr<FormEntries> entries_;  // until frozen
  size_t slot_ = 0;
  std::vector<std::shared_ptr<ClsFormItem>> rest_;  // once frozen
  size_t next_ = 0;
};

FormEntries::FormEntries() = default;

FormEntries::~FormEntries() {
  // The items a page still holds outlive the entries and stand alone from now on; their
  // link back already reads as gone.
  kept_.clear();
}

std::uint32_t FormEntries::HashOf(TextView key) const {
  return static_cast<std::uint32_t>(CaseFoldHash{}(key));
}

// Gives one character per byte, which lets KeyEquals compare a byte count with a character count.
TextView FormEntries::AsText(std::span<const std::uint8_t> bytes) const {
  scratch_.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    scratch_[i] = codepage::CharOfByte(bytes[i]);
  }
  return scratch_;
}

bool FormEntries::KeyEquals(const Entry& e, TextView key) const {
  if (e.name_length != key.size()) {
    return false;
  }
  if (e.source == kTextKey) {
    return EqualsIgnoreCase(TextView(key_text_).substr(e.name_at, e.name_length), key);
  }
  const std::uint8_t* bytes = sources_[e.source].base + e.name_at;
  for (size_t i = 0; i < key.size(); ++i) {
    if (FoldCase(codepage::CharOfByte(bytes[i])) != FoldCase(key[i])) {
      return false;
    }
  }
  return true;
}

bool FormEntries::KeyEqualsBytes(const Entry& e, std::span<const std::uint8_t> key) const {
  if (e.name_length != key.size()) {
    return false;
  }
  // Identical bytes settle the match without decoding; names differing only in case, such as
  // "Name" and "name", take the slower path below. kTextKey is tested first because it is no index
  // into sources_.
  if (e.source != kTextKey &&
      std::equal(key.begin(), key.end(), sources_[e.source].base + e.name_at)) {
    return true;
  }
  return KeyEquals(e, AsText(key));
}

std::optional<std::uint32_t> FormEntries::FindKey(TextView key) const {
  const std::uint32_t hash = HashOf(key);
  return by_key_.Find(hash, [&](std::uint32_t slot) { return KeyEquals(entries_[slot], key); });
}

std::uint32_t FormEntries::SlotOf(const Variant& index) const {
  if (index.IsText()) {
    auto slot = FindKey(index.text());
    if (!slot) {
      RaiseRuntime(err::kInvalidArgument);
    }
    return *slot;
  }
  const std::int32_t position = index.ToLong();
  if (position < 1 || static_cast<std::uint32_t>(position) > positions_.live()) {
    RaiseRuntime(err::kSubscriptOutOfRange);
  }
  // With slot 1 of three dead, position 2 means slot 2, so the subtraction holds only while every
  // slot is live.
  if (positions_.live() == positions_.slot_count()) {
    return static_cast<std::uint32_t>(position) - 1;  // no dead slot: positions are slots
  }
  return positions_.SlotAt(static_cast<std::uint32_t>(position));
}

// Consecutive fields of one body share a source record; owner and base must both match. kTextKey
// doubles as the refusal answer, so real indexes stop at 0xFFFE.
std::uint16_t FormEntries::SourceOf(const ByteArray& body) {
  if (!sources_.empty() && sources_.back().base == body.data &&
      sources_.back().owner == body.owner) {
    return static_cast<std::uint16_t>(sources_.size() - 1);
  }
  if (!body.owner || body.size > std::numeric_limits<std::uint32_t>::max() ||
      sources_.size() >= kTextKey) {
    return kTextKey;  // bytes these entries cannot keep
  }
  sources_.push_back({body.owner, body.data});
  return static_cast<std::uint16_t>(sources_.size() - 1);
}

void FormEntries::ReserveOne() {
  if (positions_.slot_count() >= kMaxSlots) {
    RaiseRuntime(err::kOutOfMemory);
  }
  // Every step that can run out of memory comes before anything changes.
  if (entries_.size() == entries_.capacity()) {
    entries_.reserve(std::max<std::size_t>(16, entries_.size() + entries_.size() / 2));
  }
  by_key_.Reserve(by_key_.size() + 1);
}

std::uint32_t FormEntries::Append(Entry e) {
  const std::uint32_t slot = positions_.slot_count();
  positions_.Append();
  entries_.push_back(e);
  by_key_.Insert(e.hash, slot);
  return slot;
}

void FormEntries::AddField(const ByteArray& body, std::span<const std::uint8_t> name,
                           std::span<const std::uint8_t> value) {
  const std::uint32_t hash = HashOf(AsText(name));
  auto taken =
      by_key_.Find(hash, [&](std::uint32_t slot) { return KeyEqualsBytes(entries_[slot], name); });
  if (taken) {
    // The stored item is made and kept, because the joined text exists nowhere in the body: 1 and
    // then 2 under one name give "1,2".
    ItemAt(*taken, true)->AppendValue(u",", codepage::BytesToText(value));
    return;
  }
  const std::uint16_t source = SourceOf(body);
  if (source == kTextKey) {
    auto item = std::make_shared<ClsFormItem>();
    item->set_name(codepage::BytesToText(name));
    item->set_value(codepage::BytesToText(value));
    AddIfNew(item, item->name());
    return;
  }
  FreezeEnumerations();
  ReserveOne();
  const std::uint8_t* base = sources_[source].base;
  Entry e;
  // Places are offsets from the body's start, so both spans must lie inside it; SourceOf has
  // already refused bodies too large for 32 bits.
  e.name_at = static_cast<std::uint32_t>(name.data() - base);
  e.name_length = static_cast<std::uint32_t>(name.size());
  e.value_at = static_cast<std::uint32_t>(value.data() - base);
  e.value_length = static_cast<std::uint32_t>(value.size());
  e.hash = hash;
  e.source = source;
  Append(e);
}

bool FormEntries::AddIfNew(const std::shared_ptr<ClsFormItem>& item, TextView key) {
  if (FindKey(key)) {
    return false;
  }
  if (key_text_.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) {
    RaiseRuntime(err::kOutOfMemory);
  }
  FreezeEnumerations();
  ReserveOne();
  // Room for the key is made now, so the append at the end cannot run out of memory once the entry
  // is in place.
  key_text_.reserve(key_text_.size() + key.size());
  const std::uint32_t slot = positions_.slot_count();
  kept_.emplace(slot, item);
  Entry e;
  e.name_at = static_cast<std::uint32_t>(key_text_.size());
  e.name_length = static_cast<std::uint32_t>(key.size());
  e.hash = HashOf(key);
  e.source = kTextKey;
  e.kept = true;
  e.item = item.get();
  try {
    Append(e);
  } catch (...) {
    kept_.erase(slot);
    throw;
  }
  key_text_.append(key);
  return true;
}

std::shared_ptr<ClsFormItem> FormEntries::Stored(TextView key) {
  return ItemAt(*FindKey(key), true);
}

std::shared_ptr<ClsFormItem> FormEntries::Item(const Variant& index) {
  return ItemAt(SlotOf(index), false);
}

void FormEntries::Remove(const Variant& index) { Kill(SlotOf(index)); }

std::shared_ptr<Enumerator> FormEntries::NewEnum() {
  // Enumerators that are gone are dropped here, or the list would grow with each loop of a page
  // that never changes the entries.
  std::erase_if(enumerations_, [](const std::weak_ptr<Enumeration>& e) { return e.expired(); });
  auto e = std::make_shared<Enumeration>(shared_from_this());
  enumerations_.push_back(e);
  return e;
}

// e.item is non-null only while the item lives: kept_ holds it, or its destructor clears the
// pointer through Forget. With keep set, the result is also held by the entries from then on.
std::shared_ptr<ClsFormItem> FormEntries::ItemAt(std::uint32_t slot, bool keep) {
  Entry& e = entries_[slot];
  if (e.item) {
    auto item = Shared(e.item);
    if (keep && !e.kept) {
      KeepItem(slot, item);
    }
    return item;
  }
  auto item = std::make_shared<ClsFormItem>();
  // Filled in before it has a home, so these setters do not report a change and get the item kept.
  item->set_name(NameText(e));
  item->set_value(ValueText(e));
  if (keep) {
    KeepItem(slot, item);
  } else {
    item->SetHome(weak_from_this(), slot);
  }
  e.item = item.get();
  return item;
}

void FormEntries::KeepItem(std::uint32_t slot, std::shared_ptr<ClsFormItem> item) {
  ClsFormItem* raw = item.get();
  kept_.emplace(slot, std::move(item));
  Entry& e = entries_[slot];
  e.kept = true;
  e.item = raw;
  raw->ClearHome(this, slot);
}

void FormEntries::Keep(std::uint32_t slot, ClsFormItem* item) {
  // A report counts only if the slot still carries this very item, unkept; a stale or repeated one
  // does nothing.
  if (slot < entries_.size() && entries_[slot].item == item && !entries_[slot].kept) {
    KeepItem(slot, Shared(item));
  }
}

void FormEntries::Forget(std::uint32_t slot, const ClsFormItem* item) {
  if (slot < entries_.size() && entries_[slot].item == item && !entries_[slot].kept) {
    // Nothing is lost: an unkept item was never changed, so the source bytes can build it again.
    entries_[slot].item = nullptr;
  }
}

Text FormEntries::NameText(const Entry& e) const {
  if (e.source == kTextKey) {
    return Text(TextView(key_text_).substr(e.name_at, e.name_length));
  }
  return codepage::BytesToText({sources_[e.source].base + e.name_at, e.name_length});
}

Text FormEntries::ValueText(const Entry& e) const {
  if (e.source == kTextKey) {
    // A text-key entry has no value bytes; its value lives in the kept item, which ItemAt returns
    // before it gets here.
    return Text();
  }
  return codepage::BytesToText({sources_[e.source].base + e.value_at, e.value_length});
}

void FormEntries::Kill(std::uint32_t slot) {
  FreezeEnumerations();
  // The entry's item goes now, but only once the entries are whole again, in case letting
  // go of it runs code of its own.
  std::shared_ptr<ClsFormItem> released;
  Entry& e = entries_[slot];
  by_key_.Erase(e.hash, slot);
  if (e.kept) {
    auto kept = kept_.find(slot);
    released = std::move(kept->second);
    kept_.erase(kept);
  } else if (e.item) {
    e.item->ClearHome(this, slot);
  }
  e = Entry{};
  e.live = false;
  positions_.Kill(slot);
  // Dead slots at the end go at once: taking entries off the end never needs a squeeze.
  while (!entries_.empty() && !entries_.back().live) {
    entries_.pop_back();
    positions_.DropLast();
  }
  const std::uint32_t dead = positions_.slot_count() - positions_.live();
  // 64 dead and 63 live slots are squeezed, 64 and 64 are not. A pass thus walks fewer than twice
  // as many slots as are dead, which keeps its cost in step with removals.
  if (dead >= kMinDeadToCompact && dead > positions_.live()) {
    Compact();
  }
}

void FormEntries::Compact() {
  size_t key_chars = 0;
  for (const Entry& e : entries_) {
    key_chars += e.live && e.source == kTextKey ? e.name_length : 0;
  }
  Text keys;
  keys.reserve(key_chars);  // the only step that allocates, before any change
  by_key_.Clear(positions_.live());
  std::uint32_t kept_slots = 0;
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.live) {
      continue;
    }
    if (e.source == kTextKey) {
      const auto at = static_cast<std::uint32_t>(keys.size());
      // Keys close up too: with a dead 3-character key at 2, the one at 5 moves to 2. key_text_
      // itself stays untouched until the loop ends, as later entries still read from it.
      keys.append(TextView(key_text_).substr(e.name_at, e.name_length));
      e.name_at = at;
    }
    if (i != kept_slots) {
      if (e.kept) {
        // Re-keying the node allocates nothing, and the target number is free because its former
        // entry was dead or has already moved down.
        auto node = kept_.extract(i);
        node.key() = kept_slots;
        kept_.insert(std::move(node));
      } else if (e.item) {
        e.item->MoveHome(this, i, kept_slots);
      }
      entries_[kept_slots] = e;
    }
    ++kept_slots;
  }
  entries_.resize(kept_slots);
  for (std::uint32_t i = 0; i < kept_slots; ++i) {
    by_key_.Insert(entries_[i].hash, i);
  }
  key_text_ = std::move(keys);
  positions_.Reset(kept_slots);
}

void FormEntries::FreezeEnumerations() {
  if (enumerations_.empty()) {
    return;
  }
  std::vector<std::weak_ptr<Enumeration>> going;
  // An enumerator needs freezing only once, as it then no longer looks at the entries, so the list
  // starts empty again.
  going.swap(enumerations_);
  for (const auto& weak : going) {
    if (auto e = weak.lock()) {
      e->Freeze();
    }
  }
}

}  // namespace kelvo::results
