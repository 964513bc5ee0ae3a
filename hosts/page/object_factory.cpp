#include "page/object_factory.h"

#include <mutex>
#include <string>

#include "platform/automation/create_object.h"
#include "platform/automation/failure.h"
#include "platform/automation/server_library.h"
#include "server/type_library.h"

namespace kelvo::page {

namespace {

DispatchRef CreateFromBuiltLibrary(const Guid& clsid) {
  std::string error;
  auto library = ServerLibrary::Load(KELVO_BUILT_LIBRARY, &error);
  if (!library) {
    RaiseRuntime(err::kCannotCreateObject);
  }
  return CreateInstance(*library, clsid);
}

}  // namespace

void UseBuiltLibraryAsFallback() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto& lib = server::KelvoTypeLibrary();
    for (const auto& c : lib.classes) {
      const Guid clsid = c.clsid;
      RegisterBuiltinClass(lib.ProgId(c), [clsid] { return CreateFromBuiltLibrary(clsid); });
    }
  });
}

DispatchRef CreateComponentObject(TextView progid) {
  UseBuiltLibraryAsFallback();
  return CreateObject(progid);
}

DispatchRef CreateUploadObject() { return CreateComponentObject(u"Kelvo.Upload"); }

}  // namespace kelvo::page
