// The four entry points of the server library, the only symbols it exports. They hold no
// logic of their own: each hands over to the component and keeps every failure inside.
#include "platform/automation/server_library.h"
#include "server/class_factories.h"
#include "server/registration.h"

#define KELVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The server file itself, as registration records it.
std::string ThisLibrary();

}  // namespace

KELVO_EXPORT kelvo::HResult DllGetClassObject(const kelvo::Guid* clsid, const kelvo::Guid* iid,
                                              void** object) {
  try {
    return kelvo::server::GetClassObject(clsid, iid, object);
  } catch (...) {
    return kelvo::hr::kOutOfMemory;  // only the first use of the type library can fail
  }
}

KELVO_EXPORT kelvo::HResult DllCanUnloadNow() { return kelvo::server::CanUnloadNow(); }

KELVO_EXPORT kelvo::HResult DllRegisterServer() {
  try {
    return kelvo::server::RegisterServer(kelvo::registry::RegistryFile::Default(), ThisLibrary());
  } catch (...) {
    return kelvo::hr::kSelfRegClass;
  }
}

KELVO_EXPORT kelvo::HResult DllUnregisterServer() {
  try {
    return kelvo::server::UnregisterServer(kelvo::registry::RegistryFile::Default());
  } catch (...) {
    return kelvo::hr::kSelfRegClass;
  }
}

namespace {

std::string ThisLibrary() {
  return kelvo::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
}

}  // namespace
