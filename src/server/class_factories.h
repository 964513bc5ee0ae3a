// The class objects of the five classes, and the server's unload rule: it may be unloaded
// when no object of its classes lives and no class object is locked.
#pragma once

#include "platform/automation/class_factory.h"

namespace kelvo::server {

// What DllGetClassObject does: stores a new class object of `clsid` in *object when `iid`
// asks for the class object interface or the plain object interface.
HResult GetClassObject(const Guid* clsid, const Guid* iid, void** object);

// What DllCanUnloadNow does: hr::kOk when the server may be unloaded, else hr::kFalse.
HResult CanUnloadNow();

}  // namespace kelvo::server
