/*
 * Opens in-process server libraries through the dynamic loader and makes objects from them. Load
 * keeps a process-wide table from path to library behind a mutex, and a library enters it once all
 * four entry points are found. CreateInstance goes from library to class object to new object and
 * turns a failed step into a runtime error. ModulePathOf asks the loader the reverse question,
 * from an address to its file.
 */
#include "platform/automation/server_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <mutex>

#include "platform/automation/failure.h"

namespace kelvo {

namespace {

struct LoadedLibraries {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const ServerLibrary>> by_path;
};

LoadedLibraries& Loaded() {
  static LoadedLibraries* loaded = new LoadedLibraries;  // outlives every object it served
  return *loaded;
}

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (*out) {
    return true;
  }
  *error = std::string("the entry point ") + name + " was not found";
  return false;
}

}  // namespace

std::shared_ptr<const ServerLibrary> ServerLibrary::Load(const std::string& path,
                                                         std::string* error) {
  auto& loaded = Loaded();
  // Held across dlopen, so two threads asking for one path cannot both load it. The library's
  // initializers run under this lock and must not call Load.
  std::lock_guard lock(loaded.mutex);
  if (auto it = loaded.by_path.find(path); it != loaded.by_path.end()) {
    return it->second;
  }

  // Never closed: see the class comment.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // dlerror clears its message once read, so the answer of a single call is kept.
    const char* why = dlerror();
    *error = why ? why : "the library could not be loaded";
    return nullptr;
  }
  std::shared_ptr<ServerLibrary> library(new ServerLibrary);
  library->path_ = path;
  // The chain stops at the first missing name, which is the one left in *error. Nothing has
  // entered the table yet, so a later Load tries again.
  if (!Resolve(handle, "DllGetClassObject", &library->get_class_object_, error) ||
      !Resolve(handle, "DllCanUnloadNow", &library->can_unload_now_, error) ||
      !Resolve(handle, "DllRegisterServer", &library->register_server_, error) ||
      !Resolve(handle, "DllUnregisterServer", &library->unregister_server_, error)) {
    return nullptr;
  }
  loaded.by_path[path] = library;
  return library;
}

HResult ServerLibrary::GetClassObject(const Guid& clsid, ClassFactoryRef* factory) const {
  factory->reset();
  void* object = nullptr;
  HResult status = get_class_object_(&clsid, &kIidClassFactory, &object);
  if (hr::Succeeded(status) && object) {
    factory->reset(static_cast<ClassFactory*>(object));
  }
  return status;
}

DispatchRef CreateInstance(const ServerLibrary& library, const Guid& clsid) {
  ClassFactoryRef factory;
  // GetClassObject can answer a success status with an empty factory, so both are tested.
  if (!hr::Succeeded(library.GetClassObject(clsid, &factory)) || !factory) {
    RaiseRuntime(err::kCannotCreateObject);
  }
  DispatchRef object;
  if (!hr::Succeeded(factory->CreateInstance(kIidDispatch, &object)) || !object) {
    RaiseRuntime(err::kCannotCreateObject);
  }
  return object;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) {
    return {};
  }
  char resolved[PATH_MAX];
  // When the path cannot be resolved, the loader's own name for the file is returned as it stands.
  if (!realpath(info.dli_fname, resolved)) {
    return info.dli_fname;
  }
  return resolved;
}

}  // namespace kelvo
