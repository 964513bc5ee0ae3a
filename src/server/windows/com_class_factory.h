// The platform's class object (IClassFactory) for one of the five classes, over the
// component's own class object: a new object goes out as its ComDispatch.
#pragma once

#include "platform/automation/win32/windows_api.h"

namespace kelvo::server {

// What DllGetClassObject does; CLASS_E_CLASSNOTAVAILABLE for a class of another server.
HRESULT GetComClassObject(REFCLSID clsid, REFIID iid, void** out);

// What DllCanUnloadNow does: S_OK when no object, enumerator or class object of this
// server lives and no class object is locked, else S_FALSE.
HRESULT CanUnloadComServer();

}  // namespace kelvo::server
