// Self-registration into the system registry, in the platform's standard layout for
// in-process automation servers: for each class its class key (server path, apartment
// threading, programmatic identifier, type library), the programmatic identifiers, the
// type library, and each interface (for Upload its earlier identifier too).
//
// Each server file registers in its own registry view: a 32-bit one in the 32-bit view
// with its type library under "win32", a 64-bit one in the 64-bit view under "win64".
// Keys both views share (the programmatic identifiers, the type library's version key)
// stay while the other view still registers the classes, so unregistering one file
// leaves the other working.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/win32/windows_api.h"
#include "server/type_library.h"

namespace kelvo::server {

struct RegistryValue {
  std::wstring key;   // under HKEY_CLASSES_ROOT
  std::wstring name;  // empty for the key's default value
  std::wstring value;
  bool shared = false;  // a key both registry views see
};

// Every value registration writes for the server file at `path`; `win64` names the
// platform subkey of the type library.
std::vector<RegistryValue> RegistrationValues(const server::TypeLibrary& library,
                                              const std::wstring& path, bool win64);

// What DllRegisterServer does; SELFREG_E_CLASS when a value cannot be written (what was
// written is taken away again).
HRESULT RegisterInSystem(const std::wstring& path);

// What DllUnregisterServer does: deletes this file's values and the keys that this leaves
// empty. SELFREG_E_CLASS when a key cannot be changed.
HRESULT UnregisterFromSystem();

}  // namespace kelvo::server
