// The server file itself: its module handle (kept by DllMain), its path, and the type
// library it carries.
#pragma once

#include <string>

#include "platform/automation/win32/windows_api.h"

namespace kelvo::server {

HMODULE ThisModule();
void SetThisModule(HMODULE module);

// The full path of the server file; empty when the system cannot say.
std::wstring ThisModulePath();

// The type library carried as resource TYPELIB 1, loaded once on first use and kept;
// nullptr when it cannot be loaded (dispatch then works without type information).
ITypeLib* EmbeddedTypeLibrary();

}  // namespace kelvo::server
