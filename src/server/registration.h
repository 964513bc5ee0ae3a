// Self-registration: what the server records in the registry, in the platform's standard
// layout for in-process automation servers, and how it takes exactly that away again.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/class_factory.h"
#include "platform/registry/registry_file.h"
#include "server/type_library.h"

namespace kelvo::server {

// One registry value: the key's path, the value's name ("" for the default) and its text.
struct RegistryEntry {
  std::string key;
  std::string name;
  std::string value;
};

// Every value that registration records for the server file at `library_path`: for each
// class its class key and programmatic identifier, the type library, and each interface
// (for Upload also its earlier identifier).
std::vector<RegistryEntry> RegistrationEntries(const TypeLibrary& library,
                                               const std::string& library_path);

// What DllRegisterServer does: records the entries in one change of the registry file.
// hr::kSelfRegClass when the registry cannot be written (nothing is recorded then).
HResult RegisterServer(const registry::RegistryFile& registry, const std::string& library_path);

// What DllUnregisterServer does: deletes exactly the values registration records, and the
// keys that this leaves empty; every other value stays. hr::kSelfRegClass when the
// registry cannot be written.
HResult UnregisterServer(const registry::RegistryFile& registry);

}  // namespace kelvo::server
