/*
 * Presents the runtime's objects and enumerators to COM clients as IDispatch, an optional dual
 * interface and IEnumVARIANT. A call arrives at Invoke or InvokeFromDual, where Collect turns the
 * arguments into variants, the wrapped object runs, and WriteBack and ToVariant carry the results
 * back. Those steps run inside Guarded, which turns C++ exceptions into an HRESULT. Wrap and
 * Unwrap cross between a runtime object and its COM face, and g_live counts the wrappers of both
 * kinds.
 */
#include "platform/automation/win32/com_dispatch.h"

#include <mutex>
#include <new>

#include "platform/automation/failure.h"
#include "platform/automation/win32/com_failure.h"
#include "platform/automation/win32/com_variant.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

namespace {

// Asked for by Unwrap only: answered with the ComDispatch itself, never AddRef'ed twice.
// {6A0C3E52-8B1F-4C1D-9E55-2F7B3C9A41D0}
constexpr GUID kIidSelf = {
    0x6A0C3E52, 0x8B1F, 0x4C1D, {0x9E, 0x55, 0x2F, 0x7B, 0x3C, 0x9A, 0x41, 0xD0}};

// The address that tells this library's objects from those of another library built from
// the same sources (their Dispatch classes are not ours to call).
const char g_module_cookie = 0;

std::atomic<long> g_live{0};

std::mutex g_binder_mutex;
InterfaceBinder g_binder;

// Copies the binder under the lock and calls it after the lock is released, so a binder may itself
// wrap objects or set a new binder without a deadlock. With no binder set the binding is empty and
// the wrapper offers no dual interface.
InterfaceBinding BindingOf(const InterfaceInfo& info) {
  InterfaceBinder binder;
  {
    std::lock_guard lock(g_binder_mutex);
    binder = g_binder;
  }
  return binder ? binder(info) : InterfaceBinding{};
}

// Returns the body's own status unless it throws, since a COM caller cannot receive a C++
// exception. `info` may be null, as the enumerator passes it; an exception of an unknown kind
// gives E_UNEXPECTED and leaves `info` untouched.
template <typename Body>
HRESULT Guarded(EXCEPINFO* info, Body&& body) {
  try {
    return body();
  } catch (const Failure& f) {
    return ReportFailure(f, info);
  } catch (const std::bad_alloc&) {
    return ReportFailure(RuntimeFailure(err::kOutOfMemory), info);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The caller's arguments in source order. A by-reference argument is passed on as a slot
// of its own (`locals`), written back into the caller's variable after the call.
struct Arguments {
  // Entries of `args` point into this vector, so it must not be resized or moved from once Collect
  // has filled them in.
  std::vector<Variant> locals;
  std::vector<Variant> args;
  std::vector<VARIANT*> slots;  // the caller's by-reference slot of each local, or nullptr
  // The type of each local before the call, for WriteBack to compare.
  std::vector<VarType> before;
};

void Collect(VARIANT* rgvarg, unsigned count, Arguments& out) {
  out.locals.resize(count);
  out.slots.assign(count, nullptr);
  out.before.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    // With three arguments, i = 0 reads rgvarg[2], the first one in source order.
    VARIANT& v = rgvarg[count - 1 - i];  // the platform passes them last first
    out.locals[i] = FromVariant(v);
    out.before[i] = out.locals[i].type();
    if (V_VT(&v) & VT_BYREF) {
      out.slots[i] = &v;
    }
  }
  out.args.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // A by-reference argument becomes a reference to its local, so the object's assignments land
    // there; the others are passed as copies.
    out.args.push_back(out.slots[i] ? Variant::Ref(&out.locals[i]) : out.locals[i]);
  }
}

// Writes the new values of by-reference arguments back. Objects and arrays that the call
// left as they were stay the caller's own (no new platform object for the same thing).
void WriteBack(Arguments& a) {
  for (size_t i = 0; i < a.locals.size(); ++i) {
    if (!a.slots[i]) {
      continue;
    }
    const VarType now = a.locals[i].type();
    const bool bulky =
        now == VarType::kObject || now == VarType::kArray || now == VarType::kByteArray;
    if (bulky && now == a.before[i]) {
      continue;
    }
    // Plain values are written whether or not the call changed them.
    AssignToSlot(a.locals[i], a.slots[i]);
  }
}

}  // namespace

// Affects wrappers made from now on; existing ones keep the binding they took in their
// constructor.
void SetInterfaceBinder(InterfaceBinder binder) {
  std::lock_guard lock(g_binder_mutex);
  g_binder = std::move(binder);
}

long LiveComObjects() { return g_live.load(); }

// `object_` must not be null, since its Interface() is read here; Wrap tests for that. binding_ is
// made from object_ and dual_ from binding_, so the class must declare the three in that order.
ComDispatch::ComDispatch(DispatchRef object)
    : module_(&g_module_cookie),
      object_(std::move(object)),
      binding_(BindingOf(object_->Interface())),
      dual_{binding_.dual_vtable, this} {
  ++g_live;
}

ComDispatch::~ComDispatch() { --g_live; }

IDispatch* ComDispatch::Wrap(DispatchRef object) {
  if (!object) {
    return nullptr;
  }
  auto* d = new (std::nothrow) ComDispatch(std::move(object));
  if (!d) {
    RaiseRuntime(err::kOutOfMemory);
  }
  return d;
}

DispatchRef ComDispatch::Unwrap(IUnknown* unknown) {
  if (!unknown) {
    return nullptr;
  }
  void* self = nullptr;
  // A foreign object does not know this id and refuses it, which makes the answer null.
  if (FAILED(unknown->QueryInterface(kIidSelf, &self)) || !self) {
    return nullptr;
  }
  // QueryInterface stored an IDispatch pointer in `self`, so this cast holds only while that base
  // lies at the start of ComDispatch.
  auto* d = static_cast<ComDispatch*>(self);
  // The reference is copied before Release, which may delete the wrapper. A wrapper from another
  // library has a different cookie address and gives null, but still needs its Release.
  DispatchRef out = d->module_ == &g_module_cookie ? d->object_ : nullptr;
  d->Release();
  return out;
}

// A dual client's `this` is the address of dual_, not of the ComDispatch, and the owner field
// leads back from there.
ComDispatch* ComDispatch::FromDual(void* self) { return static_cast<DualFace*>(self)->owner; }

HRESULT STDMETHODCALLTYPE ComDispatch::QueryInterface(REFIID riid, void** out) {
  if (!out) {
    return E_POINTER;
  }
  *out = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
      IsEqualIID(riid, kIidSelf)) {
    *out = static_cast<IDispatch*>(this);
  } else if (dual_.vtable) {
    // The dual ids answer with the address of dual_, whose first field is the vtable. IUnknown
    // above gets the IDispatch pointer each time, as COM's identity rule requires.
    for (const auto& iid : binding_.iids) {
      if (IsEqualIID(riid, iid)) {
        *out = &dual_;
        break;
      }
    }
  }
  if (!*out) {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE ComDispatch::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE ComDispatch::Release() {
  ULONG left = --references_;
  if (left == 0) {
    delete this;
  }
  // The count is returned from the local, because references_ is gone after the delete.
  return left;
}

HRESULT STDMETHODCALLTYPE ComDispatch::GetTypeInfoCount(UINT* count) {
  if (!count) {
    return E_POINTER;
  }
  *count = binding_.type_info ? 1 : 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) {
    return E_POINTER;
  }
  *info = nullptr;
  if (index != 0) {
    return DISP_E_BADINDEX;
  }
  if (!binding_.type_info) {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // The caller receives a reference of its own and releases it.
  binding_.type_info->AddRef();
  *info = binding_.type_info;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                                     DISPID* ids) {
  if (!names || !ids) {
    return E_POINTER;
  }
  HRESULT status = S_OK;
  // Only the first name, the member, can be resolved. Further names are argument names: they get
  // DISPID_UNKNOWN and make the whole status DISP_E_UNKNOWNNAME, even though ids[0] may be valid.
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (i == 0 && names[0]) {
      if (auto id = object_->IdOfName(reinterpret_cast<const char16_t*>(names[0]))) {
        ids[0] = *id;
        continue;
      }
    }
    status = DISP_E_UNKNOWNNAME;
  }
  return status;
}

HRESULT STDMETHODCALLTYPE ComDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags,
                                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                              UINT*) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) {
    params = &none;
  }
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // The only named argument this server knows is a put's new value, which is passed last.
  if (params->cNamedArgs > 1 ||
      (params->cNamedArgs == 1 && (!put || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))) {
    return DISP_E_NONAMEDARGS;
  }
  return Guarded(info, [&] {
    Arguments a;
    // A put's new value sits in rgvarg[0], so after the reversal it is the last entry of a.args.
    Collect(params->rgvarg, params->cArgs, a);
    // The mask keeps the four method, get, put and putref bits.
    Variant value = object_->Invoke(id, flags & 0xF, a.args);
    // Not reached when the object throws, so a failed call leaves the caller's by-reference
    // variables as they were.
    WriteBack(a);
    if (result) {
      // The result is taken as uninitialized memory: an old value in it is overwritten, not freed.
      VariantInit(result);
      ToVariant(value, result);
    }
    return S_OK;
  });
}

// `args` must come last argument first, as in DISPPARAMS, because Collect reverses them.
HRESULT ComDispatch::InvokeFromDual(DispId id, unsigned kinds, VARIANT* args, unsigned count,
                                    VARIANT* result) {
  // A compiled client reads failures through IErrorInfo; a script never comes this way.
  EXCEPINFO info{};
  HRESULT status = Guarded(&info, [&] {
    Arguments a;
    Collect(args, count, a);
    Variant value = object_->Invoke(id, kinds, a.args);
    WriteBack(a);
    if (result) {
      ToVariant(value, result);
    }
    return S_OK;
  });
  // DISP_E_EXCEPTION tells an Invoke caller to read its EXCEPINFO, which a dual caller does not
  // have. The texts therefore go to the thread's error object, and the real code in scode becomes
  // the status.
  if (status == DISP_E_EXCEPTION) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetSource(info.bstrSource);
      create->SetDescription(info.bstrDescription);
      IErrorInfo* error = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
        SetErrorInfo(0, error);
        error->Release();
      }
      create->Release();
    }
    // The strings belong to this call, since the error object keeps copies, and are freed even
    // when no error object could be made.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    status = info.scode;
  }
  return status;
}

ComEnumerator::ComEnumerator(std::shared_ptr<Enumerator> enumerator)
    : enumerator_(std::move(enumerator)) {
  ++g_live;
}

ComEnumerator::~ComEnumerator() { --g_live; }

IEnumVARIANT* ComEnumerator::Wrap(std::shared_ptr<Enumerator> enumerator) {
  auto* e = new (std::nothrow) ComEnumerator(std::move(enumerator));
  if (!e) {
    RaiseRuntime(err::kOutOfMemory);
  }
  return e;
}

HRESULT STDMETHODCALLTYPE ComEnumerator::QueryInterface(REFIID riid, void** out) {
  if (!out) {
    return E_POINTER;
  }
  *out = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IEnumVARIANT)) {
    return E_NOINTERFACE;
  }
  *out = static_cast<IEnumVARIANT*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE ComEnumerator::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE ComEnumerator::Release() {
  ULONG left = --references_;
  if (left == 0) {
    delete this;
  }
  return left;
}

HRESULT STDMETHODCALLTYPE ComEnumerator::Next(ULONG count, VARIANT* items, ULONG* fetched) {
  if (!items) {
    return E_POINTER;
  }
  // Kept outside the guarded body, so the number of items already stored survives an exception and
  // still reaches `fetched`.
  ULONG n = 0;
  HRESULT status = Guarded(nullptr, [&] {
    Variant item;
    // The count is tested first; otherwise one more element would be taken from the enumerator and
    // lost.
    while (n < count && enumerator_->Next(item)) {
      VariantInit(&items[n]);
      ToVariant(item, &items[n]);
      ++n;
    }
    return S_OK;
  });
  if (fetched) {
    *fetched = n;
  }
  if (FAILED(status)) {
    return status;
  }
  // S_FALSE means the enumerator ended early: asking for 5 with 3 left stores 3 and returns
  // S_FALSE.
  return n == count ? S_OK : S_FALSE;
}

// Skips by reading and dropping elements, so they are consumed even when the end comes first and
// the answer is S_FALSE.
HRESULT STDMETHODCALLTYPE ComEnumerator::Skip(ULONG count) {
  return Guarded(nullptr, [&] {
    Variant item;
    for (ULONG i = 0; i < count; ++i) {
      if (!enumerator_->Next(item)) {
        return S_FALSE;
      }
    }
    return S_OK;
  });
}

// The runtime's enumerators go one way only, as the collections hand them out.
HRESULT STDMETHODCALLTYPE ComEnumerator::Reset() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComEnumerator::Clone(IEnumVARIANT** out) {
  if (out) {
    *out = nullptr;
  }
  return E_NOTIMPL;
}

}  // namespace kelvo::com
