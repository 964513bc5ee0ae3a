/*
 * Holds one name and value pair and lets the entries that made it avoid owning it until it
 * changes. Every setter calls Changing first, which hands the item to its home for keeping; the
 * destructor reports the end of an item still linked. The value lives in value_ or, once read at a
 * large size, in shared_, so code that edits it in place must go through OwnValue.
 */
#include "results/form_item.h"

#include <functional>

#include "platform/automation/failure.h"
#include "results/form_entries.h"

namespace kelvo::results {

namespace {
constexpr DispId kName = 0x68030001;
// Below this many characters a copy costs less than sharing.
constexpr size_t kSharedFrom = 4096;
}  // namespace

ClsFormItem::ClsFormItem() = default;
ClsFormItem::~ClsFormItem() {
  if (auto home = home_.lock()) {
    home->Forget(home_slot_, this);
  }
}

const InterfaceInfo& ClsFormItem::Info() {
  static const InterfaceInfo info{u"_clsFormItem",
                                  {},
                                  1,
                                  0,
                                  {},
                                  {
                                      {u"Name", kInvokeGet, kName, {}, TypeCode::kText},
                                      {u"Name",
                                       kInvokePut,
                                       kName,
                                       {{u"vNewValue", TypeCode::kText, Passing::kInOut}},
                                       TypeCode::kVoid},
                                      {u"Value", kInvokeGet, kDispIdValue, {}, TypeCode::kText},
                                      {u"Value",
                                       kInvokePut,
                                       kDispIdValue,
                                       {{u"vNewValue", TypeCode::kText, Passing::kInOut}},
                                       TypeCode::kVoid},
                                  }};
  return info;
}

const InterfaceInfo& ClsFormItem::Interface() const { return Info(); }

void ClsFormItem::SetHome(std::weak_ptr<FormEntries> entries, std::uint32_t slot) {
  home_ = std::move(entries);
  home_slot_ = slot;
}

// Both slot and owner must match, so a call meant for another entry leaves the link alone.
void ClsFormItem::ClearHome(const FormEntries* entries, std::uint32_t slot) {
  if (home_slot_ == slot && home_.lock().get() == entries) {
    home_.reset();
  }
}

void ClsFormItem::MoveHome(const FormEntries* entries, std::uint32_t from, std::uint32_t to) {
  if (home_slot_ == from && home_.lock().get() == entries) {
    home_slot_ = to;
  }
}

void ClsFormItem::Changing() {
  if (home_.expired()) {
    return;
  }
  if (auto home = home_.lock()) {
    // Cleared first: Keep ends by calling ClearHome on this item, which then finds nothing to do.
    home_.reset();
    home->Keep(home_slot_, this);
  }
}

void ClsFormItem::set_name(Text name) {
  Changing();
  name_ = std::move(name);
}

void ClsFormItem::set_value(Text value) {
  Changing();
  // Readers of a large value keep their own hold on the old text.
  shared_.reset();
  value_ = std::move(value);
}

void ClsFormItem::AppendValue(TextView separator, TextView more) {
  const Text& now = value();
  const std::less<const char16_t*> before;
  // std::less orders pointers into unrelated buffers, which a plain < need not do. The copy lies
  // outside the value, so the second call goes straight on.
  if (!before(more.data(), now.data()) && !before(now.data() + now.size(), more.data())) {
    const Text copy(more);  // this item's own value, which the append may move
    AppendValue(separator, copy);
    return;
  }
  Changing();
  Text& v = OwnValue();
  v.reserve(v.size() + separator.size() + more.size());
  v.append(separator).append(more);
}

Text& ClsFormItem::OwnValue() {
  if (shared_) {
    // A count of 1 means no reader holds the text, so it moves back without a copy.
    if (shared_.use_count() == 1) {
      value_ = std::move(*shared_);
    } else {
      value_ = *shared_;
    }
    shared_.reset();
  }
  return value_;
}

Variant ClsFormItem::ValueForReading() {
  // 4095 characters are copied, 4096 are shared; a value already shared stays so until it changes.
  if (!shared_ && value_.size() < kSharedFrom) {
    return Variant(value_);
  }
  if (!shared_) {
    shared_ = std::make_shared<Text>(std::move(value_));
    value_.clear();
  }
  return Variant::SharedText(shared_);
}

Variant ClsFormItem::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  if (member.id == kName) {
    if (member.kind == kInvokeGet) {
      return Variant(name_);
    }
    set_name(args[0].text());
    return {};
  }
  if (member.kind == kInvokeGet) {
    return ValueForReading();
  }
  set_value(args[0].text());
  return {};
}

}  // namespace kelvo::results
