// The dual interfaces' entry-point tables, in the type library's member order, for a
// compiled client that binds to the members instead of calling IDispatch.
#pragma once

#include <string_view>

namespace kelvo::server {

// The vtable of the dual interface of class `class_name`; nullptr for another name.
const void* DualVtableOf(std::u16string_view class_name);

}  // namespace kelvo::server
