// Variant and the platform's VARIANT, both ways. Objects cross as themselves: an object of
// this library goes out as its platform face (ComDispatch) and comes back as the very
// object; an object of anyone else comes in as a ForeignDispatch and goes back out as the
// platform object it wraps.
#pragma once

#include "platform/automation/variant.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

// Reads a VARIANT (through a by-reference slot too) as the runtime's value: the numeric
// types the runtime has, text, Booleans, Currency, objects, byte and variant arrays (a
// byte array's data is shared with the platform array, not copied). Other numeric types
// become Long when they fit, else Double; a missing argument becomes Variant::Missing().
// Raises 13 for a type the runtime cannot hold.
Variant FromVariant(const VARIANT& v);

// As FromVariant, for a value the caller gives up: a byte array keeps the platform array
// itself as its buffer (no copy), and `v` is left empty.
Variant TakeVariant(VARIANT* v);

// Writes `value` into `out`, which must be empty or cleared by the caller (VariantInit).
// Enumerators go out as plain objects answering IEnumVARIANT. Raises 7 without memory.
void ToVariant(const Variant& value, VARIANT* out);

// Writes `value` into a by-reference slot of the caller, converted to the slot's type when
// it is typed (a script's typed variable), into the variant itself when it is VT_VARIANT.
void AssignToSlot(const Variant& value, VARIANT* slot);

// Owns one VARIANT and clears it at the end.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&v_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  ~OwnedVariant() { VariantClear(&v_); }
  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }

 private:
  VARIANT v_;
};

}  // namespace kelvo::com
