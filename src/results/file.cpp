/*
 * Stores file items under optional keys and gives them back by index, position or enumeration. All
 * entries sit in one collection, and shared collection helpers carry out removal, lookup and
 * member calls. Add admits only non-null items of one type, which lets At cast a stored entry back
 * to that type.
 */
#include "results/file.h"

#include "results/collection_members.h"

namespace kelvo::results {

ClsFile::ClsFile() = default;
ClsFile::~ClsFile() = default;

const InterfaceInfo& ClsFile::Info() {
  static const InterfaceInfo info = CollectionInterface(u"_clsFile", u"_clsFileItem");
  return info;
}

const InterfaceInfo& ClsFile::Interface() const { return Info(); }

void ClsFile::Add(const std::shared_ptr<ClsFileItem>& item, const std::optional<Text>& key) {
  // An empty entry would break every reader that takes the item at a position.
  if (!item) {
    RaiseRuntime(err::kObjectRequired);
  }
  // An absent key is passed on as empty text.
  items_.Add(Variant(DispatchRef(item)), key.value_or(Text()));
}

void ClsFile::Remove(const Variant& index) { RemoveQuietly(items_, index); }

std::int32_t ClsFile::Count() const { return items_.Count(); }

DispatchRef ClsFile::Item(const Variant& index) const {
  return LookupOrEmpty(items_, index, [] { return std::make_shared<ClsFileItem>(); });
}

std::shared_ptr<ClsFileItem> ClsFile::At(std::int32_t position) const {
  // An entry of another type would come back as null, not as an error.
  return std::dynamic_pointer_cast<ClsFileItem>(items_.Item(Variant::Long(position)).ToObject());
}

std::shared_ptr<Enumerator> ClsFile::NewEnum() const { return items_.NewEnum(); }

Variant ClsFile::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  return InvokeCollectionMember<ClsFileItem>(*this, member, args);
}

}  // namespace kelvo::results
