#include "results/form.h"

#include "results/collection_members.h"

namespace kelvo::results {

ClsForm::ClsForm() = default;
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
    if (items_.AddIfNew(Variant(DispatchRef(item)), k)) {
      return;
    }
    auto stored = std::dynamic_pointer_cast<ClsFormItem>(items_.Item(Variant(k)).ToObject());
    // Appending in place: a rebuilt text per repeat would make many fields of one name
    // cost the square of their count.
    if (stored) {
      stored->AppendValue(u",", item->value());
    }
  } catch (const Failure&) {
    // Any other refusal, or a failure while joining, leaves the field out.
  }
}

void ClsForm::Remove(const Variant& index) { RemoveQuietly(items_, index); }

std::int32_t ClsForm::Count() const { return items_.Count(); }

DispatchRef ClsForm::Item(const Variant& index) const {
  return LookupOrEmpty(items_, index, [] { return std::make_shared<ClsFormItem>(); });
}

std::shared_ptr<Enumerator> ClsForm::NewEnum() const { return items_.NewEnum(); }

Variant ClsForm::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  return InvokeCollectionMember<ClsFormItem>(*this, member, args);
}

}  // namespace kelvo::results
