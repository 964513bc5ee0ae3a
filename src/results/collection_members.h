// The member table shared by clsForm and clsFile, which have the same shape.
#pragma once

#include <memory>
#include <span>

#include "platform/automation/collection.h"
#include "platform/automation/failure.h"
#include "platform/automation/interface_info.h"

namespace kelvo::results {

inline constexpr DispId kAdd = 0x60030004;
inline constexpr DispId kRemove = 0x60030005;
inline constexpr DispId kCount = 0x68030003;

// The interface of a keyed result collection whose items are `item_interface`.
InterfaceInfo CollectionInterface(std::u16string_view name, std::u16string_view item_interface);

// The lookup rule of `item`: a numeric index lets the collection's failure through; any
// other index that finds nothing gives a new empty item, which is not added.
template <typename NewItem>
DispatchRef LookupOrEmpty(const Collection& items, const Variant& index, NewItem new_item) {
  if (index.IsNumeric()) {
    return items.Item(index).ToObject();
  }
  try {
    return items.Item(index).ToObject();
  } catch (const Failure&) {
    return new_item();
  }
}

// Remove that never fails.
inline void RemoveQuietly(Collection& items, const Variant& index) {
  try {
    items.Remove(index);
  } catch (const Failure&) {
    // A missing entry is no error for the page.
  }
}

// The key that Add offers: the text given, or the empty text without one.
inline Text KeyOrEmpty(const Variant& key) { return key.IsMissing() ? Text() : key.ToText(); }

// The item argument of Add as its class: null for Nothing (or Empty), which each Add
// answers by its own rule; an object of another class is a type mismatch, as binding it to
// the typed parameter would be.
template <typename ItemClass>
std::shared_ptr<ItemClass> ItemArgument(const Variant& arg) {
  if (arg.IsEmpty() || !arg.object()) {
    return nullptr;
  }
  auto item = std::dynamic_pointer_cast<ItemClass>(arg.object());
  if (!item) {
    RaiseRuntime(err::kTypeMismatch);
  }
  return item;
}

// The members of a result collection, by dispatch identifier; `Collection` is clsForm or
// clsFile, whose items are `ItemClass`.
template <typename ItemClass, typename Collection>
Variant InvokeCollectionMember(Collection& c, const MemberInfo& member, std::span<Variant> args) {
  switch (member.id) {
    case kAdd:
      c.Add(ItemArgument<ItemClass>(args[0]), KeyOrEmpty(args[1]));
      return {};
    case kRemove:
      c.Remove(args[0]);
      return {};
    case kCount:
      return Variant::Long(c.Count());
    case kDispIdValue:
      return Variant(c.Item(args[0]));
    case kDispIdNewEnum:
      return Variant(DispatchRef(c.NewEnum()));
    default:
      RaiseRuntime(err::kNotSupported);
  }
}

}  // namespace kelvo::results
