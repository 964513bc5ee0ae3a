#include "server/registration.h"

#include "platform/automation/guid_text.h"
#include "platform/automation/text.h"

namespace kelvo::server {

namespace {

// Marshals calls to a dual interface from its type library, as the platform does.
constexpr char kTypeLibraryMarshaler[] = "{00020424-0000-0000-C000-000000000046}";

std::string Classes(const std::string& path) {
  return std::string(registry::kClassesRoot) + "\\" + path;
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

void AddClass(std::vector<RegistryEntry>& out, const TypeLibrary& lib, const ClassEntry& c,
              const std::string& library_path, const std::string& version) {
  const std::string progid = ToUtf8(lib.ProgId(c));
  const std::string libid = GuidToString(lib.libid);
  const std::string key = Classes("CLSID\\" + GuidToString(c.clsid));
  out.push_back({key, "", progid});
  out.push_back({key + "\\InprocServer32", "", library_path});
  out.push_back({key + "\\InprocServer32", "ThreadingModel", "Apartment"});
  out.push_back({key + "\\ProgID", "", progid});
  out.push_back({key + "\\TypeLib", "", libid});
  out.push_back({key + "\\VERSION", "", version});
  out.push_back({Classes(progid), "", progid});
  out.push_back({Classes(progid + "\\CLSID"), "", GuidToString(c.clsid)});
}

void AddInterface(std::vector<RegistryEntry>& out, const TypeLibrary& lib, const Guid& iid,
                  std::u16string_view name, const std::string& version) {
  const std::string key = Classes("Interface\\" + GuidToString(iid));
  out.push_back({key, "", ToUtf8(name)});
  out.push_back({key + "\\ProxyStubClsid", "", kTypeLibraryMarshaler});
  out.push_back({key + "\\ProxyStubClsid32", "", kTypeLibraryMarshaler});
  out.push_back({key + "\\TypeLib", "", GuidToString(lib.libid)});
  out.push_back({key + "\\TypeLib", "Version", version});
}

void AddTypeLibrary(std::vector<RegistryEntry>& out, const TypeLibrary& lib,
                    const std::string& library_path, const std::string& version) {
  const std::string key = Classes("TypeLib\\" + GuidToString(lib.libid) + "\\" + version);
  const char* platform = lib.syskind == SysKind::kWin64 ? "win64" : "win32";
  out.push_back({key, "", ToUtf8(lib.help_string)});
  out.push_back({key + "\\" + std::to_string(lib.lcid) + "\\" + platform, "", library_path});
  out.push_back({key + "\\FLAGS", "", "0"});
  out.push_back({key + "\\HELPDIR", "", DirectoryOf(library_path)});
}

}  // namespace

std::vector<RegistryEntry> RegistrationEntries(const TypeLibrary& lib,
                                               const std::string& library_path) {
  const std::string version = std::to_string(lib.major) + "." + std::to_string(lib.minor);
  std::vector<RegistryEntry> out;
  for (const auto& c : lib.classes) {
    AddClass(out, lib, c, library_path, version);
  }
  AddTypeLibrary(out, lib, library_path, version);
  for (const auto& c : lib.classes) {
    for (const auto& iid : lib.InterfaceIds(c)) {
      AddInterface(out, lib, iid, c.interface.info->name, version);
    }
  }
  return out;
}

HResult RegisterServer(const registry::RegistryFile& registry, const std::string& library_path) {
  if (library_path.empty()) {
    return hr::kSelfRegClass;
  }
  auto entries = RegistrationEntries(KelvoTypeLibrary(), library_path);
  try {
    registry.Update([&](registry::RegistryKey& root) {
      for (auto& e : entries) {
        root.SetValue(e.key, e.name, e.value);
      }
    });
  } catch (...) {
    return hr::kSelfRegClass;
  }
  return hr::kOk;
}

HResult UnregisterServer(const registry::RegistryFile& registry) {
  auto entries = RegistrationEntries(KelvoTypeLibrary(), {});
  try {
    registry.Update([&](registry::RegistryKey& root) {
      for (const auto& e : entries) {
        root.DeleteValue(e.key, e.name);
      }
    });
  } catch (...) {
    return hr::kSelfRegClass;
  }
  return hr::kOk;
}

}  // namespace kelvo::server
