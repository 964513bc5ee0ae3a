/*
 * Builds the description of a keyed collection, in which only the interface name and the item type
 * of Add vary. InvokeCollectionMember switches on the same identifiers, so a member added to this
 * table also needs a case there.
 */
#include "results/collection_members.h"

namespace kelvo::results {

InterfaceInfo CollectionInterface(std::u16string_view name, std::u16string_view item_interface) {
  // Parameter order counts: InvokeCollectionMember takes Add's item from args[0] and its key from
  // args[1].
  return InterfaceInfo{
      name,
      {},
      1,
      0,
      {},
      {
          {u"Add",
           kInvokeMethod,
           kAdd,
           {{u"item", TypeCode::kInterface, Passing::kInOut, false, item_interface},
            {u"key", TypeCode::kText, Passing::kInOut, true}},
           TypeCode::kVoid},
          {u"Remove",
           kInvokeMethod,
           kRemove,
           {{u"Index", TypeCode::kVariant, Passing::kIn}},
           TypeCode::kVoid},
          {u"Count", kInvokeGet, kCount, {}, TypeCode::kLong},
          {u"item",
           kInvokeGet,
           kDispIdValue,
           {{u"Index", TypeCode::kVariant, Passing::kIn}},
           TypeCode::kDispatch},
          {u"NewEnum", kInvokeMethod, kDispIdNewEnum, {}, TypeCode::kUnknown, true},
      }};
}

}  // namespace kelvo::results
