// The module's load entry point and the four exports of the server file. They hold no
// logic of the component: each hands over and keeps every failure inside.
#include "platform/automation/win32/windows_api.h"
#include "server/windows/com_class_factory.h"
#include "server/windows/server_module.h"
#include "server/windows/windows_registration.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kelvo::server::SetThisModule(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  try {
    return kelvo::server::GetComClassObject(clsid, iid, out);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return kelvo::server::CanUnloadComServer(); }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  try {
    return kelvo::server::RegisterInSystem(kelvo::server::ThisModulePath());
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  try {
    return kelvo::server::UnregisterFromSystem();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}
