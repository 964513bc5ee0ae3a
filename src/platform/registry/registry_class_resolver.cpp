/*
 * Turns a programmatic identifier into an object with two registry lookups, from name to class
 * identifier and from there to a library path, then loads the library and asks it for an instance.
 * The lookup works on a tree already read, so both steps see the same state of the registry.
 */
#include "platform/registry/registry_class_resolver.h"

#include "platform/automation/create_object.h"
#include "platform/automation/failure.h"
#include "platform/automation/guid_text.h"
#include "platform/automation/server_library.h"

namespace kelvo::registry {

std::optional<RegisteredClass> FindRegisteredClass(const RegistryKey& root, TextView progid) {
  const std::string name = ToUtf8(progid);
  // An empty name would vanish from the path and read the CLSID key itself; a backslash would be
  // split and reach a deeper key.
  if (name.empty() || name.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  const std::string classes(kClassesRoot);
  auto clsid_text = root.Value(classes + "\\" + name + "\\CLSID");
  if (!clsid_text) {
    return std::nullopt;
  }
  auto clsid = ParseGuid(*clsid_text);
  if (!clsid) {
    return std::nullopt;
  }
  // The key is looked up under GuidToString's spelling of the identifier, not under the text that
  // was stored.
  auto path = root.Value(classes + "\\CLSID\\" + GuidToString(*clsid) + "\\InprocServer32");
  if (!path || path->empty()) {
    return std::nullopt;
  }
  return RegisteredClass{*clsid, *path};
}

DispatchRef CreateRegisteredObject(const RegistryFile& registry, TextView progid) {
  std::optional<RegisteredClass> found;
  try {
    found = FindRegisteredClass(registry.Read(), progid);
  } catch (const Failure&) {
    return nullptr;
  }
  if (!found) {
    return nullptr;
  }
  std::string error;
  auto library = ServerLibrary::Load(found->library_path, &error);
  if (!library) {
    RaiseRuntime(err::kCannotCreateObject);
  }
  return CreateInstance(*library, found->clsid);
}

namespace {

// CreateObject asks the registry first, as the platform's does.
[[maybe_unused]] const bool kResolverInstalled = [] {
  // The constant exists so that this call runs during static initialisation.
  SetClassResolver(
      [](TextView progid) { return CreateRegisteredObject(RegistryFile::Default(), progid); });
  return true;
}();

}  // namespace

}  // namespace kelvo::registry
