#include "results/form.h"

#include "results/collection_members.h"

namespace kelvo::results {

ClsForm::ClsForm() : entries_(std::make_shared<FormEntries>()) {}
ClsForm::~ClsForm() = default;

const InterfaceInfo& ClsForm::Info() {
  static const InterfaceInfo info = CollectionInterface(u"_clsForm", u"_clsFormItem");
  return info;
}

const InterfaceInfo& ClsForm::Interface() const { return Info(); }

void ClsForm::Add(const std::shared_ptr<ClsFormItem>& item, const std::optional<Text>& key) {
  if (!item) {
    return;  // nothing to store or join: left out like any refused field
  }
  const Text k = key.value_or(Text());
  try {
    // A repeated name is the common case, not an exceptional one: asked without raising.
    if (entries_->AddIfNew(item, k)) {
      return;
    }
    // Appending in place: a rebuilt text per repeat would make many fields of one name
    // cost the square of their count.
    entries_->Stored(k)->AppendValue(u",", item->value());
  } catch (const Failure&) {
    // Any other refusal, or a failure while joining, leaves the field out.
  }
}

void ClsForm::AddField(const ByteArray& body, std::span<const std::uint8_t> name,
                       std::span<const std::uint8_t> value) {
  try {
    entries_->AddField(body, name, value);
  } catch (const Failure&) {
    // As Add: a refused field is left out.
  }
}

void ClsForm::Remove(const Variant& index) {
  try {
    entries_->Remove(index);
  } catch (const Failure&) {
    // A missing entry is no error for the page.
  }
}

std::int32_t ClsForm::Count() const { return entries_->Count(); }

DispatchRef ClsForm::Item(const Variant& index) const {
  if (index.IsNumeric()) {
    return entries_->Item(index);
  }
  try {
    return entries_->Item(index);
  } catch (const Failure&) {
    return std::make_shared<ClsFormItem>();
  }
}

std::shared_ptr<Enumerator> ClsForm::NewEnum() const { return entries_->NewEnum(); }

Variant ClsForm::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  return InvokeCollectionMember<ClsFormItem>(*this, member, args);
}

}  // namespace kelvo::results
