#include "page/object_factory.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/automation/create_object.h"
#include "platform/automation/failure.h"
#include "platform/automation/server_library.h"
#include "platform/host/executable_path.h"
#include "platform/registry/registry_class_resolver.h"
#include "platform/registry/registry_file.h"
#include "server/type_library.h"

namespace kelvo::page {

namespace {

// The server library installed with this program (the package puts it at a fixed place
// relative to the command), else the one this build made.
std::string FallbackLibrary() {
  const std::filesystem::path dir = host::ExecutableDirectory();
  if (!dir.empty()) {
    std::error_code ec;
    const std::filesystem::path installed = (dir / KELVO_INSTALLED_LIBRARY).lexically_normal();
    if (std::filesystem::is_regular_file(installed, ec)) {
      return installed.string();
    }
  }
  return KELVO_BUILT_LIBRARY;
}

DispatchRef CreateFromBuiltLibrary(const Guid& clsid) {
  std::string error;
  auto library = ServerLibrary::Load(FallbackLibrary(), &error);
  if (!library) {
    RaiseRuntime(err::kCannotCreateObject);
  }
  return CreateInstance(*library, clsid);
}

constexpr char16_t kUploadProgId[] = u"Kelvo.Upload";

Guid UploadClassId() {
  const auto& lib = server::KelvoTypeLibrary();
  for (const auto& c : lib.classes) {
    if (EqualsIgnoreCase(lib.ProgId(c), kUploadProgId)) {
      return c.clsid;
    }
  }
  RaiseRuntime(err::kCannotCreateObject);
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

DispatchRef CreateUploadObject() {
  // The class is found once per process: the registry is read for the first object only,
  // and every later one comes straight from the class's library (a server makes one object
  // per request). A lookup that fails is tried again next time.
  struct UploadClass {
    std::shared_ptr<const ServerLibrary> library;
    Guid clsid;
  };
  static std::mutex mutex;
  static std::optional<UploadClass> found;
  std::shared_ptr<const ServerLibrary> library;
  Guid clsid{};
  {
    std::lock_guard lock(mutex);
    if (!found) {
      std::optional<registry::RegisteredClass> registered;
      try {
        registered =
            registry::FindRegisteredClass(registry::RegistryFile::Default().Read(), kUploadProgId);
      } catch (const Failure&) {
        // An unreadable registry knows no class.
      }
      std::string error;
      UploadClass c;
      if (registered) {
        c = {ServerLibrary::Load(registered->library_path, &error), registered->clsid};
      } else {
        c = {ServerLibrary::Load(FallbackLibrary(), &error), UploadClassId()};
      }
      if (!c.library) {
        RaiseRuntime(err::kCannotCreateObject);
      }
      found = std::move(c);
    }
    library = found->library;
    clsid = found->clsid;
  }
  return CreateInstance(*library, clsid);
}

}  // namespace kelvo::page
