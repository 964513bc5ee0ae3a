// CreateObject: makes an object of a class named by its programmatic identifier, as a
// script's CreateObject does. Classes known to the registry come first (their server
// library is loaded), then the built-in classes (the database client, a host's fallback).
#pragma once

#include <functional>

#include "platform/automation/dispatch.h"

namespace kelvo {

using ObjectFactory = std::function<DispatchRef()>;

// Makes `progid` creatable without the registry (the platform's own classes, and a host's
// fallback to the server library it was built with).
void RegisterBuiltinClass(TextView progid, ObjectFactory factory);

// Raises 429 "ActiveX component can't create object" when the class is unknown.
DispatchRef CreateObject(TextView progid);

// The registry lookup behind CreateObject, replaceable so that the server library's loader
// can be installed without this layer knowing it. Answers nullptr when it knows no class.
using ClassResolver = std::function<DispatchRef(TextView progid)>;
void SetClassResolver(ClassResolver resolver);

}  // namespace kelvo
