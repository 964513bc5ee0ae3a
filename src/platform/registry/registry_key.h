// RegistryKey: one key of the registry stand-in with its named text values and its
// subkeys, and the JSON form in which the registry file holds the whole tree. Names of keys
// and values compare without regard to letter case and keep the case they were written
// with, as the system registry's do. Paths are key names joined with "\".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::registry {

// The root of the classes that self-registration records.
inline constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";

struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class RegistryKey {
 public:
  // The values by name; the name "" is the key's default value.
  std::map<std::string, std::string, NoCaseLess> values;
  std::map<std::string, RegistryKey, NoCaseLess> subkeys;

  bool empty() const { return values.empty() && subkeys.empty(); }
  bool operator==(const RegistryKey& other) const;

  // The key at `path` below this one; nullptr when it does not exist.
  const RegistryKey* Find(std::string_view path) const;
  // The key at `path`, created level by level where missing.
  RegistryKey& Create(std::string_view path);

  std::optional<std::string> Value(std::string_view path, std::string_view name = {}) const;
  void SetValue(std::string_view path, std::string_view name, std::string value);

  // Deletes one value, then every key on `path` that it leaves without values and
  // subkeys. Answers whether the value existed.
  bool DeleteValue(std::string_view path, std::string_view name);
};

// {"values": {NAME: TEXT...}, "keys": {NAME: KEY...}}, the empty parts left out.
std::string ToJson(const RegistryKey& root);
// Raises Failure 75 when `json` is not a registry tree.
RegistryKey FromJson(std::string_view json);

}  // namespace kelvo::registry
