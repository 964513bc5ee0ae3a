/*
 * Makes a platform automation object usable as a Dispatch of this library, holding a reference to
 * it for the wrapper's life. IdOfName resolves a name by asking the object and caches the answer;
 * Invoke builds the platform's argument list, makes the call, copies by-reference arguments back
 * and returns the result. A failed status leaves Invoke as a thrown Failure.
 */
#include "platform/automation/win32/foreign_dispatch.h"

#include <memory>
#include <vector>

#include "platform/automation/failure.h"
#include "platform/automation/win32/com_failure.h"
#include "platform/automation/win32/com_text.h"
#include "platform/automation/win32/com_variant.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

namespace {

// Asks through IDispatchEx, for objects that have it. A failure here, lack of memory included, is
// answered as a name not found, so the interface is released on that path too.
std::optional<DispId> AskDispatchEx(IDispatch* object, TextView name) {
  IDispatchEx* ex = nullptr;
  if (FAILED(object->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&ex))) || !ex) {
    return std::nullopt;
  }
  DISPID id = DISPID_UNKNOWN;
  HRESULT status = E_FAIL;
  try {
    BSTR bstr = TextToBstr(name);
    status = ex->GetDispID(bstr, fdexNameCaseInsensitive, &id);
    SysFreeString(bstr);
  } catch (const Failure&) {
    status = E_OUTOFMEMORY;
  }
  ex->Release();
  if (FAILED(status)) {
    return std::nullopt;
  }
  return id;
}

// The VARIANTs of one call, cleared at the end.
class CallArguments {
 public:
  explicit CallArguments(size_t count) : values_(count), slots_(count) {
    for (auto& v : values_) {
      VariantInit(&v);
    }
    for (auto& v : slots_) {
      VariantInit(&v);
    }
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;
  ~CallArguments() {
    // Only values_ is cleared: slots_ holds shallow copies of those values or pointers to them,
    // and clearing both would free the same string twice.
    for (auto& v : values_) {
      VariantClear(&v);
    }
  }
  VARIANT& value(size_t i) { return values_[i]; }
  VARIANT* slots() { return slots_.data(); }
  VARIANT& slot(size_t i) { return slots_[i]; }

 private:
  std::vector<VARIANT> values_;  // what each argument holds
  std::vector<VARIANT> slots_;   // what the call sees: a value, or a reference to values_
};

}  // namespace

ForeignDispatch::ForeignDispatch(IDispatch* object) : object_(object) {
  if (object_) {
    object_->AddRef();
  }
}

ForeignDispatch::~ForeignDispatch() {
  if (object_) {
    object_->Release();
  }
}

// The reference added here belongs to the caller.
IDispatch* ForeignDispatch::Share() const {
  if (object_) {
    object_->AddRef();
  }
  return object_;
}

const InterfaceInfo& ForeignDispatch::Interface() const {
  static const InterfaceInfo info{u"IDispatch", {}, 1, 0, {}, {}};
  return info;
}

std::optional<DispId> ForeignDispatch::IdOfName(TextView name) const {
  // Spellings that differ only in case share one entry. Only names that were found are stored; an
  // unknown one is asked for again each time.
  Text key = FoldCase(name);
  if (auto it = ids_.find(key); it != ids_.end()) {
    return it->second;
  }
  DISPID id = DISPID_UNKNOWN;
  HRESULT status = E_FAIL;
  {
    // GetIDsOfNames takes a writable, NUL-terminated string, which a view cannot promise.
    Text copy(name);
    LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(copy.data())};
    status = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  }
  std::optional<DispId> found;
  if (SUCCEEDED(status)) {
    found = id;
  } else {
    found = AskDispatchEx(object_, name);
  }
  if (found) {
    ids_.emplace(std::move(key), *found);
  }
  return found;
}

Variant ForeignDispatch::Invoke(DispId id, unsigned kinds, std::span<Variant> args) {
  const size_t n = args.size();
  CallArguments call(n);
  // The platform takes the arguments last first; a put's new value is the named one.
  for (size_t i = 0; i < n; ++i) {
    VARIANT& value = call.value(i);
    // With three arguments, args[0] lands in slot 2 and args[2], a put's new value, in slot 0,
    // where the platform expects the named argument.
    VARIANT& slot = call.slot(n - 1 - i);
    ToVariant(args[i].Deref(), &value);
    if (args[i].is_ref()) {
      V_VT(&slot) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&slot) = &value;
    } else {
      slot = value;  // a shallow view; `value` owns what it holds
    }
  }
  const bool put = (kinds & (kInvokePut | kInvokePutRef)) != 0;
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{call.slots(), put ? &put_id : nullptr, static_cast<UINT>(n), put ? 1u : 0u};
  WORD flags = static_cast<WORD>(kinds & 0xF);
  if (put) {
    // A put asks for exactly one kind: by reference for an object, else by value.
    const bool object = n > 0 && args[n - 1].IsObject();
    // With both kinds allowed, an object goes as PROPERTYPUTREF and a Long as PROPERTYPUT;
    // kInvokePutRef alone goes by reference whatever the value.
    flags = (kinds & kInvokePutRef) && (object || !(kinds & kInvokePut)) ? DISPATCH_PROPERTYPUTREF
                                                                         : DISPATCH_PROPERTYPUT;
  }
  OwnedVariant result;
  EXCEPINFO info{};
  UINT arg_error = 0;
  HRESULT status = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(),
                                   &info, &arg_error);
  // An object may offer only a by-value put for the property, so when the caller allowed both
  // kinds the call is made again that way.
  if (FAILED(status) && put && flags == DISPATCH_PROPERTYPUTREF && (kinds & kInvokePut)) {
    flags = DISPATCH_PROPERTYPUT;
    status = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(), &info,
                             &arg_error);
  }
  if (FAILED(status)) {
    throw FailureOf(status, &info);
  }
  // Values are kept in the caller's order, so no index is reversed here. A failed call has already
  // thrown, leaving the caller's variables as they were.
  for (size_t i = 0; i < n; ++i) {
    if (args[i].is_ref()) {
      args[i].Assign(FromVariant(call.value(i)));
    }
  }
  return TakeVariant(result.get());
}

Variant ForeignDispatch::InvokeMember(const MemberInfo&, std::span<Variant>) {
  RaiseRuntime(err::kNotSupported);
}

}  // namespace kelvo::com
