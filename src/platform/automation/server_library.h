// A loaded in-process server library and its four entry points, as the platform's loader
// sees it. A library is loaded once per process and stays loaded: the objects it made may
// outlive any one use of it, and their code lives in it.
#pragma once

#include <memory>
#include <string>

#include "platform/automation/class_factory.h"

namespace kelvo {

class ServerLibrary {
 public:
  // Loads the library at `path`, or finds it loaded already. Answers nullptr and sets
  // *error when the file cannot be loaded or lacks one of the four entry points.
  static std::shared_ptr<const ServerLibrary> Load(const std::string& path, std::string* error);

  const std::string& path() const { return path_; }

  // DllGetClassObject for the class object interface; *factory is empty on a failure.
  HResult GetClassObject(const Guid& clsid, ClassFactoryRef* factory) const;
  HResult CanUnloadNow() const { return can_unload_now_(); }
  HResult RegisterServer() const { return register_server_(); }
  HResult UnregisterServer() const { return unregister_server_(); }

 private:
  ServerLibrary() = default;

  std::string path_;
  DllGetClassObjectFn get_class_object_ = nullptr;
  DllCanUnloadNowFn can_unload_now_ = nullptr;
  DllRegisterServerFn register_server_ = nullptr;
  DllUnregisterServerFn unregister_server_ = nullptr;
};

// A new object of class `clsid`, made by the library's class object and reached through
// the dispatch interface. Raises 429 "ActiveX component can't create object" when the
// library does not serve the class or cannot make the object.
DispatchRef CreateInstance(const ServerLibrary& library, const Guid& clsid);

// The absolute path of the loaded file (library or program) that holds `address`; empty
// when the loader does not know it.
std::string ModulePathOf(const void* address);

}  // namespace kelvo
