#include "platform/automation/collection.h"

#include <unordered_map>
#include <vector>

#include "platform/automation/failure.h"

namespace kelvo {

struct Collection::Impl {
  struct Entry {
    Variant item;
    std::optional<Text> folded_key;
  };
  std::vector<Entry> entries;
  std::unordered_map<Text, size_t> by_key;  // folded key -> index into entries

  size_t PositionOf(const Variant& index) const {
    if (index.IsText()) {
      auto it = by_key.find(FoldCase(index.text()));
      if (it == by_key.end()) RaiseRuntime(err::kInvalidArgument);
      return it->second;
    }
    std::int32_t pos = index.ToLong();
    if (pos < 1 || static_cast<size_t>(pos) > entries.size()) RaiseRuntime(err::kSubscriptOutOfRange);
    return static_cast<size_t>(pos - 1);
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
  std::optional<Text> folded;
  if (key) {
    folded = FoldCase(*key);
    if (impl_->by_key.count(*folded)) RaiseRuntime(err::kKeyExists);
    impl_->by_key.emplace(*folded, impl_->entries.size());
  }
  impl_->entries.push_back({std::move(item), std::move(folded)});
}

Variant Collection::Item(const Variant& index) const { return impl_->entries[impl_->PositionOf(index)].item; }

void Collection::Remove(const Variant& index) {
  size_t pos = impl_->PositionOf(index);
  if (impl_->entries[pos].folded_key) impl_->by_key.erase(*impl_->entries[pos].folded_key);
  impl_->entries.erase(impl_->entries.begin() + static_cast<std::ptrdiff_t>(pos));
  for (auto& [k, i] : impl_->by_key) {
    if (i > pos) --i;
  }
}

std::int32_t Collection::Count() const { return static_cast<std::int32_t>(impl_->entries.size()); }

std::shared_ptr<Enumerator> Collection::NewEnum() const {
  std::vector<Variant> items;
  items.reserve(impl_->entries.size());
  for (const auto& e : impl_->entries) items.push_back(e.item);
  return std::make_shared<SnapshotEnumerator>(std::move(items));
}

}  // namespace kelvo
