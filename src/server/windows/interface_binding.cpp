#include "server/windows/interface_binding.h"

#include <map>
#include <mutex>

// The platform's headers define `interface` as a keyword of their own; the type library
// tables use it as a plain name.
#undef interface
#include "platform/automation/win32/com_dispatch.h"
#include "platform/automation/win32/com_text.h"
#include "server/type_library.h"
#include "server/windows/dual_vtables.h"
#include "server/windows/server_module.h"

namespace kelvo::server {

namespace {

ITypeInfo* TypeInfoOf(const Guid& iid) {
  ITypeLib* library = EmbeddedTypeLibrary();
  ITypeInfo* info = nullptr;
  if (!library || FAILED(library->GetTypeInfoOfGuid(com::ToGuid(iid), &info))) {
    return nullptr;
  }
  return info;  // kept for the life of the process, as the library is
}

com::InterfaceBinding Bind(const InterfaceInfo& info) {
  static std::mutex mutex;
  static std::map<const InterfaceInfo*, com::InterfaceBinding> bound;
  std::lock_guard lock(mutex);
  if (auto it = bound.find(&info); it != bound.end()) {
    return it->second;
  }
  com::InterfaceBinding binding;
  const auto& lib = server::KelvoTypeLibrary();
  for (const auto& c : lib.classes) {
    if (c.interface.info != &info) {
      continue;
    }
    for (const auto& iid : lib.InterfaceIds(c)) {
      binding.iids.push_back(com::ToGuid(iid));
    }
    binding.type_info = TypeInfoOf(c.interface.iid);
    binding.dual_vtable = DualVtableOf(c.name);
  }
  bound.emplace(&info, binding);
  return binding;
}

}  // namespace

void BindInterfaces() {
  static std::once_flag once;
  std::call_once(once, [] { com::SetInterfaceBinder(&Bind); });
}

}  // namespace kelvo::server
