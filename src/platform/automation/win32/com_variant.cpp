/*
 * Translates values between the runtime's Variant and the platform's VARIANT. FromVariant follows
 * variant references and sends arrays and objects to helpers, and array elements come back through
 * it; ToVariant likewise calls itself for array items. TakeVariant serves a VARIANT that the
 * caller gives up, while AssignToSlot writes back through a by-reference slot by way of ToVariant.
 * ToVariant releases nothing its target already holds, and what it writes belongs to that target.
 */
#include "platform/automation/win32/com_variant.h"

#include <cstring>
#include <limits>
#include <memory>

#include "platform/automation/failure.h"
#include "platform/automation/win32/com_dispatch.h"
#include "platform/automation/win32/com_text.h"
#include "platform/automation/win32/foreign_dispatch.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

namespace {

// Follows references to variants down to the one that holds the value. A null reference ends the
// walk and is returned as it is, which FromVariant then rejects with a type mismatch.
const VARIANT& Target(const VARIANT& v) {
  const VARIANT* p = &v;
  while (V_VT(p) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(p)) {
    p = V_VARIANTREF(p);
  }
  return *p;
}

Variant Whole(std::int64_t n) {
  // 2147483647 becomes a Long, while 2147483648 is one past the range and becomes a Double.
  if (n >= std::numeric_limits<std::int32_t>::min() &&
      n <= std::numeric_limits<std::int32_t>::max()) {
    return Variant::Long(static_cast<std::int32_t>(n));
  }
  return Variant::Double(static_cast<double>(n));
}

Variant ObjectOf(IUnknown* unknown) {
  if (!unknown) {
    return Variant(DispatchRef());
  }
  // Unwrapping comes first so that an object of this library returns as itself instead of inside a
  // ForeignDispatch.
  if (DispatchRef ours = ComDispatch::Unwrap(unknown)) {
    return Variant(std::move(ours));
  }
  IDispatch* dispatch = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      !dispatch) {
    RaiseRuntime(err::kTypeMismatch);
  }
  auto object = std::make_shared<ForeignDispatch>(dispatch);
  // ForeignDispatch takes its own reference, so the one from QueryInterface is given back here.
  dispatch->Release();
  return Variant(DispatchRef(std::move(object)));
}

// Owns a platform array whose data a ByteArray shares.
struct LockedArray {
  SAFEARRAY* array;
  ~LockedArray() {
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
  }
};

// A one-dimensional array; raises 13 for any other shape.
void Bounds(SAFEARRAY* array, LONG* lower, LONG* count) {
  if (!array) {
    *lower = 0;
    *count = 0;
    return;
  }
  // Bounds are inclusive: 1 to 3 gives a count of 3, and an empty vector, 0 to -1, gives 0.
  LONG upper = 0;
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    RaiseRuntime(err::kTypeMismatch);
  }
  *count = upper - *lower + 1;
}

Variant ByteArrayOf(SAFEARRAY* array, bool take) {
  LONG lower = 0;
  LONG count = 0;
  Bounds(array, &lower, &count);
  if (count <= 0) {
    if (take && array) {
      SafeArrayDestroy(array);
    }
    return Variant::Bytes({});
  }
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    RaiseRuntime(err::kTypeMismatch);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The caller still owns the array here, so its bytes are copied out before the lock is released.
  if (!take) {
    Variant out = Variant::Bytes(ByteArray::Copy({bytes, static_cast<size_t>(count)}));
    SafeArrayUnaccessData(array);
    return out;
  }
  // The body a request hands out is held once: the array itself becomes the buffer.
  auto owner = std::make_shared<LockedArray>(LockedArray{array});
  return Variant::Bytes(ByteArray{owner, bytes, static_cast<size_t>(count)});
}

Variant ArrayOf(SAFEARRAY* array, VARTYPE element) {
  LONG lower = 0;
  LONG count = 0;
  Bounds(array, &lower, &count);
  std::vector<Variant> items;
  items.reserve(static_cast<size_t>(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) {
    LONG index = lower + i;
    void* item = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(array, &index, &item))) {
      RaiseRuntime(err::kTypeMismatch);
    }
    if (element == VT_VARIANT) {
      items.push_back(FromVariant(*static_cast<VARIANT*>(item)));
      continue;
    }
    // An element of another type is wrapped in a by-reference VARIANT that points at it in place,
    // so FromVariant can handle it too; the view owns nothing and needs no clearing.
    VARIANT view;
    VariantInit(&view);
    V_VT(&view) = static_cast<VARTYPE>(VT_BYREF | element);
    V_BYREF(&view) = item;
    items.push_back(FromVariant(view));
  }
  return Variant::Array(std::move(items));
}

Variant SafeArrayValue(SAFEARRAY* array, bool take) {
  // A null array keeps VT_EMPTY here and comes out of ArrayOf as an array without items.
  VARTYPE element = VT_EMPTY;
  if (array && FAILED(SafeArrayGetVartype(array, &element))) {
    RaiseRuntime(err::kTypeMismatch);
  }
  if (element == VT_UI1 || element == VT_I1) {
    return ByteArrayOf(array, take);
  }
  Variant out = ArrayOf(array, element);
  if (take && array) {
    SafeArrayDestroy(array);
  }
  return out;
}

// Both union members are passed in, but the pointer is followed only when VT_BYREF marks it as the
// one in use.
template <typename T>
T Read(const VARIANT& v, T value, T* ref) {
  return (V_VT(&v) & VT_BYREF) ? *ref : value;
}

SAFEARRAY* NewArray(VARTYPE type, size_t count) {
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
  if (!array) {
    RaiseRuntime(err::kOutOfMemory);
  }
  return array;
}

}  // namespace

Variant FromVariant(const VARIANT& original) {
  const VARIANT& v = Target(original);
  const VARTYPE vt = V_VT(&v);
  const bool ref = (vt & VT_BYREF) != 0;
  // Arrays go first because VT_TYPEMASK drops the array flag: VT_ARRAY | VT_I4 would otherwise
  // read as a plain VT_I4.
  if (vt & VT_ARRAY) {
    return SafeArrayValue(ref ? *V_ARRAYREF(&v) : V_ARRAY(&v), false);
  }
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
      return {};
    case VT_NULL:
      return Variant::Null();
    case VT_I2:
      return Variant::Integer(Read(v, V_I2(&v), V_I2REF(&v)));
    case VT_I4:
      return Variant::Long(Read(v, V_I4(&v), V_I4REF(&v)));
    case VT_INT:
      return Variant::Long(Read(v, V_INT(&v), V_INTREF(&v)));
    case VT_UI1:
      // 0 to 255 fits the 16-bit Integer; VT_UI2 below reaches 65535 and needs a Long.
      return Variant::Integer(Read(v, V_UI1(&v), V_UI1REF(&v)));
    case VT_I1:
      return Variant::Integer(static_cast<std::int16_t>(Read(v, V_I1(&v), V_I1REF(&v))));
    case VT_UI2:
      return Variant::Long(Read(v, V_UI2(&v), V_UI2REF(&v)));
    case VT_UI4:
      return Whole(Read(v, V_UI4(&v), V_UI4REF(&v)));
    case VT_UINT:
      return Whole(Read(v, V_UINT(&v), V_UINTREF(&v)));
    case VT_I8:
      return Whole(Read(v, V_I8(&v), V_I8REF(&v)));
    case VT_UI8:
      return Variant::Double(static_cast<double>(Read(v, V_UI8(&v), V_UI8REF(&v))));
    case VT_R4:
      return Variant::Double(Read(v, V_R4(&v), V_R4REF(&v)));
    case VT_R8:
      return Variant::Double(Read(v, V_R8(&v), V_R8REF(&v)));
    case VT_DATE:
      return Variant::Double(Read(v, V_DATE(&v), V_DATEREF(&v)));
    case VT_CY:
      // The raw 64-bit count of ten-thousandths passes over unchanged, so 1.5 travels as 15000
      // with no rounding through a Double.
      return Variant::Money(Currency::FromRaw(Read(v, V_CY(&v), V_CYREF(&v)).int64));
    case VT_DECIMAL: {
      DECIMAL d = ref ? *V_DECIMALREF(&v) : V_DECIMAL(&v);
      double out = 0;
      if (FAILED(VarR8FromDec(&d, &out))) {
        RaiseRuntime(err::kOverflow);
      }
      return Variant::Double(out);
    }
    case VT_BSTR:
      return Variant(BstrToText(Read(v, V_BSTR(&v), V_BSTRREF(&v))));
    case VT_BOOL:
      return Variant::BooleanRaw(Read(v, V_BOOL(&v), V_BOOLREF(&v)));
    case VT_DISPATCH:
      return ObjectOf(Read(v, V_DISPATCH(&v), V_DISPATCHREF(&v)));
    case VT_UNKNOWN:
      return ObjectOf(Read(v, V_UNKNOWN(&v), V_UNKNOWNREF(&v)));
    case VT_ERROR:
      // The error code itself is not looked at: each VT_ERROR reads as a missing argument.
      return Variant::Missing();
    default:
      RaiseRuntime(err::kTypeMismatch);
  }
}

Variant TakeVariant(VARIANT* v) {
  if (V_VT(v) & VT_ARRAY && !(V_VT(v) & VT_BYREF)) {
    SAFEARRAY* array = V_ARRAY(v);
    // Emptied before the conversion, so clearing `v` later cannot destroy the array a second time.
    V_VT(v) = VT_EMPTY;
    return SafeArrayValue(array, true);
  }
  // Other values are read without being taken and stay in `v` for its owner to clear.
  return FromVariant(*v);
}

void ToVariant(const Variant& original, VARIANT* out) {
  const Variant& value = original.Deref();
  switch (value.type()) {
    case VarType::kEmpty:
      V_VT(out) = VT_EMPTY;
      return;
    case VarType::kNull:
      V_VT(out) = VT_NULL;
      return;
    case VarType::kError:
      V_VT(out) = VT_ERROR;
      V_ERROR(out) = DISP_E_PARAMNOTFOUND;
      return;
    case VarType::kInteger:
      V_VT(out) = VT_I2;
      V_I2(out) = value.integer();
      return;
    case VarType::kLong:
      V_VT(out) = VT_I4;
      V_I4(out) = value.long_value();
      return;
    case VarType::kDouble:
      V_VT(out) = VT_R8;
      V_R8(out) = value.double_value();
      return;
    case VarType::kCurrency:
      V_VT(out) = VT_CY;
      V_CY(out).int64 = value.currency().raw();
      return;
    case VarType::kString:
      // The string is made before the type is set: if the allocation raises, `out` is still empty
      // and clearing it frees nothing.
      V_BSTR(out) = TextToBstr(value.text());
      V_VT(out) = VT_BSTR;
      return;
    case VarType::kBoolean:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = value.boolean();
      return;
    case VarType::kObject: {
      const DispatchRef& object = value.object();
      if (!object) {
        V_VT(out) = VT_DISPATCH;
        V_DISPATCH(out) = nullptr;
      } else if (auto enumerator = std::dynamic_pointer_cast<Enumerator>(object)) {
        // Enumerators are tested for ahead of the general case, which would wrap them as a
        // ComDispatch.
        V_UNKNOWN(out) = ComEnumerator::Wrap(std::move(enumerator));
        V_VT(out) = VT_UNKNOWN;
      } else if (auto* foreign = dynamic_cast<const ForeignDispatch*>(object.get())) {
        V_DISPATCH(out) = foreign->Share();
        V_VT(out) = VT_DISPATCH;
      } else {
        V_DISPATCH(out) = ComDispatch::Wrap(object);
        V_VT(out) = VT_DISPATCH;
      }
      return;
    }
    case VarType::kArray: {
      const auto& items = value.array();
      SAFEARRAY* array = NewArray(VT_VARIANT, items.size());
      // `out` takes the array before the items are written, so if an item raises, clearing `out`
      // frees the array and the items done so far.
      V_VT(out) = VT_ARRAY | VT_VARIANT;
      V_ARRAY(out) = array;
      for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        void* item = nullptr;
        SafeArrayPtrOfIndex(array, &i, &item);
        ToVariant(items[static_cast<size_t>(i)], static_cast<VARIANT*>(item));
      }
      return;
    }
    case VarType::kByteArray: {
      auto bytes = value.byte_array().bytes();
      SAFEARRAY* array = NewArray(VT_UI1, bytes.size());
      if (!bytes.empty()) {
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
      }
      V_VT(out) = VT_ARRAY | VT_UI1;
      V_ARRAY(out) = array;
      return;
    }
  }
  V_VT(out) = VT_EMPTY;
}

void AssignToSlot(const Variant& value, VARIANT* slot) {
  VARIANT* target = slot;
  // Stops at the last reference in a chain. When the slot refers to A and A refers to B, which
  // holds a Long, `target` ends at A and B is the variable to replace.
  while (V_VT(target) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(target) &&
         V_VT(V_VARIANTREF(target)) == (VT_BYREF | VT_VARIANT)) {
    target = V_VARIANTREF(target);
  }
  if (V_VT(target) == (VT_BYREF | VT_VARIANT)) {
    VARIANT* variable = V_VARIANTREF(target);
    // ToVariant does not release an old value, so the variable is cleared first.
    VariantClear(variable);
    ToVariant(value, variable);
    return;
  }
  // An argument passed by value has nowhere to write back to, so it is left alone without an
  // error.
  if (!(V_VT(target) & VT_BYREF)) {
    return;
  }
  // A typed variable keeps its type: the value is converted to it, as the runtime does.
  const VARTYPE type = V_VT(target) & ~VT_BYREF;
  OwnedVariant converted;
  ToVariant(value, converted.get());
  // For a VT_I4 slot the text "12" becomes 12; for a VT_I2 slot 70000 does not fit and raises a
  // type mismatch, with the caller's variable untouched.
  if (FAILED(VariantChangeType(converted.get(), converted.get(), 0, type))) {
    RaiseRuntime(err::kTypeMismatch);
  }
  VARIANT& c = *converted.get();
  switch (type) {
    case VT_I2:
      *V_I2REF(target) = V_I2(&c);
      break;
    case VT_I4:
      *V_I4REF(target) = V_I4(&c);
      break;
    case VT_R8:
      *V_R8REF(target) = V_R8(&c);
      break;
    case VT_CY:
      *V_CYREF(target) = V_CY(&c);
      break;
    case VT_BOOL:
      *V_BOOLREF(target) = V_BOOL(&c);
      break;
    case VT_BSTR:
      SysFreeString(*V_BSTRREF(target));
      *V_BSTRREF(target) = V_BSTR(&c);
      // The slot owns the string now; marking the source empty keeps OwnedVariant from freeing it.
      V_VT(&c) = VT_EMPTY;
      break;
    case VT_DISPATCH:
      // The slot's old reference is dropped before the new one replaces it, and ownership then
      // moves as it does for the string.
      if (*V_DISPATCHREF(target)) {
        (*V_DISPATCHREF(target))->Release();
      }
      *V_DISPATCHREF(target) = V_DISPATCH(&c);
      V_VT(&c) = VT_EMPTY;
      break;
    default:
      break;
  }
}

}  // namespace kelvo::com
