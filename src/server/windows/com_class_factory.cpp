/*
 * Puts a COM class factory around the portable one. GetComClassObject prepares the system
 * bindings, obtains the portable factory and wraps it; CreateInstance makes a portable object
 * through it and gives the caller a COM face of that object. The wrappers are counted here,
 * because the portable unload rule looks at objects and locks only, and CanUnloadComServer adds
 * that count and the live COM objects to it.
 */
#include "server/windows/com_class_factory.h"

#include <atomic>
#include <new>

#include "platform/automation/win32/com_dispatch.h"
#include "platform/automation/win32/com_text.h"
#include "platform/automation/win32/system_classes.h"
#include "server/class_factories.h"
#include "server/windows/interface_binding.h"

namespace kelvo::server {

namespace {

std::atomic<long> g_factories{0};

class ComClassFactory final : public IClassFactory {
 public:
  // Takes over the caller's reference to inner and adds none; the destructor gives it back.
  explicit ComClassFactory(ClassFactory* inner) : inner_(inner) { ++g_factories; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
      return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) {
      return E_POINTER;
    }
    *out = nullptr;
    if (outer) {
      return CLASS_E_NOAGGREGATION;
    }
    DispatchRef object;
    // The portable factory is always asked for the dispatch interface; whether the object offers
    // riid is decided by the COM face below.
    HRESULT status = inner_->CreateInstance(kIidDispatch, &object);
    if (FAILED(status) || !object) {
      // A success code without an object must not reach the caller as success.
      return FAILED(status) ? status : E_FAIL;
    }
    try {
      IDispatch* face = com::ComDispatch::Wrap(std::move(object));
      status = face->QueryInterface(riid, out);
      // Drops the reference held since Wrap. After a successful query the caller's own reference
      // remains; after a failed one nothing else here holds the face.
      face->Release();
      return status;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    return inner_->LockServer(lock != FALSE);
  }

 private:
  ~ComClassFactory() {
    inner_->Release();
    --g_factories;
  }

  ClassFactory* inner_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT GetComClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) {
    return E_POINTER;
  }
  *out = nullptr;
  // Objects made from here on reach the system's classes and carry their type information.
  com::UseSystemClasses();
  BindInterfaces();
  const Guid id = com::FromGuid(clsid);
  void* inner = nullptr;
  HRESULT status = server::GetClassObject(&id, &kIidClassFactory, &inner);
  if (FAILED(status)) {
    return status;
  }
  auto* factory = new (std::nothrow) ComClassFactory(static_cast<ClassFactory*>(inner));
  if (!factory) {
    // No wrapper exists to own the inner factory, so its reference has to be released here.
    static_cast<ClassFactory*>(inner)->Release();
    return E_OUTOFMEMORY;
  }
  status = factory->QueryInterface(iid, out);
  // The query took a second reference for the caller. If iid is not supported, this release takes
  // the count from 1 to 0 and deletes the factory along with its inner one.
  factory->Release();
  return status;
}

HRESULT CanUnloadComServer() {
  if (server::CanUnloadNow() == hr::kOk && com::LiveComObjects() == 0 && g_factories.load() == 0) {
    return S_OK;
  }
  return S_FALSE;
}

}  // namespace kelvo::server
