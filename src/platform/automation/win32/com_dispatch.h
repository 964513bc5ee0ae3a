// ComDispatch: an object of this library as the platform sees it, an IDispatch over the
// object's interface table. Names and dispatch identifiers come from the table, calls go
// through Dispatch::Invoke (the same checks and coercions as every other client meets), a
// failure comes back as the platform's error report. ComEnumerator is an Enumerator as the
// platform's IEnumVARIANT, which For Each asks the enumeration member (-4) for.
//
// Thread rules: apartment objects; each is called on the thread that made it.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

// What the platform knows of an interface table beyond the table: the interface
// identifiers an object of it answers to (besides IUnknown and IDispatch), a vtable of the
// dual interface for them (nullptr when there is none: then they are not answered), and
// the type information GetTypeInfo hands out (nullptr when there is none).
struct InterfaceBinding {
  std::vector<GUID> iids;
  const void* dual_vtable = nullptr;
  ITypeInfo* type_info = nullptr;  // not owned; AddRef'ed for each caller
};
using InterfaceBinder = std::function<InterfaceBinding(const InterfaceInfo&)>;

// Installs the server's binder; without one, objects answer only IUnknown and IDispatch.
void SetInterfaceBinder(InterfaceBinder binder);

// The count of platform objects of this library that are alive (for DllCanUnloadNow).
long LiveComObjects();

class ComDispatch final : public IDispatch {
 public:
  // A new platform object for `object`, with one reference for the caller.
  static IDispatch* Wrap(DispatchRef object);
  // The object of this library behind a platform object, or nullptr when `unknown` is not
  // one of ours.
  static DispatchRef Unwrap(IUnknown* unknown);

  // The dual interface's entry points reach the object through this.
  static ComDispatch* FromDual(void* self);
  Dispatch& object() { return *object_; }
  HRESULT InvokeFromDual(DispId id, unsigned kinds, VARIANT* args, unsigned count, VARIANT* result);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* arg_error) override;

 private:
  explicit ComDispatch(DispatchRef object);
  ~ComDispatch();

  // The dual interface's face: its first member is the vtable pointer a compiled client
  // calls through.
  struct DualFace {
    const void* vtable;
    ComDispatch* owner;
  };

  const void* module_;  // which library made this object
  DispatchRef object_;
  InterfaceBinding binding_;
  DualFace dual_;
  std::atomic<ULONG> references_{1};
};

class ComEnumerator final : public IEnumVARIANT {
 public:
  static IEnumVARIANT* Wrap(std::shared_ptr<Enumerator> enumerator);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override;

 private:
  explicit ComEnumerator(std::shared_ptr<Enumerator> enumerator);
  ~ComEnumerator();

  std::shared_ptr<Enumerator> enumerator_;
  std::atomic<ULONG> references_{1};
};

}  // namespace kelvo::com
