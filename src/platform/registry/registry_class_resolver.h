// Classes found through the registry, as the platform's CreateObject finds them: the
// programmatic identifier names a class identifier, and the class identifier names the
// in-process server library that makes its objects. Installed as CreateObject's class
// resolver when the platform library loads, reading RegistryFile::Default() at each call.
#pragma once

#include <optional>
#include <string>

#include "platform/automation/dispatch.h"
#include "platform/registry/registry_file.h"

namespace kelvo::registry {

struct RegisteredClass {
  Guid clsid;
  std::string library_path;
};

// HKEY_CLASSES_ROOT\PROGID\CLSID and HKEY_CLASSES_ROOT\CLSID\{..}\InprocServer32;
// nullopt when either is missing or malformed.
std::optional<RegisteredClass> FindRegisteredClass(const RegistryKey& root, TextView progid);

// A new object of the class registered as `progid`; nullptr when the registry does not
// know the class (an unreadable registry knows none). Raises 429 when it knows the class
// but its library cannot be loaded or cannot make the object.
DispatchRef CreateRegisteredObject(const RegistryFile& registry, TextView progid);

}  // namespace kelvo::registry
