/*
 * Turns the shared registry layout into plain UTF-8 entries and writes or deletes them in a single
 * registry update. Both directions build their list with RegistrationEntries, so removal names the
 * same keys and values that registration wrote. Exceptions from the update become
 * hr::kSelfRegClass.
 */
#include "server/registration.h"

#include "platform/automation/text.h"
#include "server/registry_layout.h"

namespace kelvo::server {

namespace {

// The folder of the server file ("/" for a file at the root).
std::string DirectoryOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  // "/opt/kelvo/server.so" gives "/opt/kelvo", and "/server.so" keeps its slash; a path without a
  // slash gives an empty folder.
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::vector<RegistryEntry> RegistrationEntries(const TypeLibrary& lib,
                                               const std::string& library_path) {
  std::vector<RegistryEntry> out;
  for (const LayoutValue& v : RegistryLayout(lib, lib.syskind == SysKind::kWin64)) {
    std::string value = v.holds == LayoutValue::Holds::kServerPath     ? library_path
                        : v.holds == LayoutValue::Holds::kServerFolder ? DirectoryOf(library_path)
                                                                       : ToUtf8(v.text);
    out.push_back({std::string(registry::kClassesRoot) + "\\" + ToUtf8(v.key), ToUtf8(v.name),
                   std::move(value)});
  }
  return out;
}

HResult RegisterServer(const registry::RegistryFile& registry, const std::string& library_path) {
  if (library_path.empty()) {
    return hr::kSelfRegClass;
  }
  // Built outside the try: an exception here leaves this function, and DllRegisterServer turns it
  // into the same failure code.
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
  // The path may stay empty because deletion goes by key and value name and does not look at the
  // text.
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
