/*
 * Resolves a class name to a COM object and plugs that lookup into CreateObject, for threads where
 * COM is already initialised.
 */
#include "platform/automation/win32/system_classes.h"

#include <mutex>

#include "platform/automation/create_object.h"
#include "platform/automation/failure.h"
#include "platform/automation/win32/com_variant.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

DispatchRef CreateSystemObject(TextView progid) {
  // A view need not end in a null, which CLSIDFromProgID relies on, so the name is copied first.
  Text name(progid);
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(name.c_str()), &clsid))) {
    return nullptr;
  }
  IDispatch* dispatch = nullptr;
  HRESULT status = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                    IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(status) || !dispatch) {
    RaiseRuntime(err::kCannotCreateObject);
  }
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = dispatch;
  Variant object = FromVariant(v);
  // v only borrows the pointer and is never cleared, so this gives up the reference
  // CoCreateInstance returned, once FromVariant is done.
  dispatch->Release();
  return object.object();
}

void UseSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] { SetClassResolver(&CreateSystemObject); });
}

}  // namespace kelvo::com
