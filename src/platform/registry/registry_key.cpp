/*
 * Walks a tree of keys by backslash-separated paths and converts the tree to and from JSON. Find,
 * Create and DeleteValue split a path by the same rule. Value reads through Find and leaves the
 * tree alone, while SetValue goes through Create and makes the levels it needs. The maps are
 * ordered by NoCaseLess, so lookups ignore letter case at each level.
 */
#include "platform/registry/registry_key.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "platform/automation/ascii_text.h"
#include "platform/automation/failure.h"

namespace kelvo::registry {

namespace {

// The names are views into `path`, whose text must outlive them. Empty names are dropped: "\A\\B\"
// gives A and B, and an empty path gives no names, which callers take as the starting key itself.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (end > start) {
      names.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return names;
}

// Deletes the value below `key` along `names`; prunes what it empties on the way back.
bool DeleteAlong(RegistryKey& key, std::span<const std::string_view> names, std::string_view name) {
  if (names.empty()) {
    auto it = key.values.find(name);
    if (it == key.values.end()) {
      return false;
    }
    key.values.erase(it);
    return true;
  }
  auto it = key.subkeys.find(names.front());
  if (it == key.subkeys.end()) {
    return false;
  }
  bool deleted = DeleteAlong(it->second, names.subspan(1), name);
  // Runs from the deepest key upwards as the recursion returns. Deleting the only value of A\B
  // removes B, and then A if B was all it held. The starting key stays even when emptied, and
  // nothing is pruned when no value was deleted.
  if (deleted && it->second.empty()) {
    key.subkeys.erase(it);
  }
  return deleted;
}

// The ordered JSON type keeps insertion order, so the values come before the keys and the names
// follow the order of the maps.
nlohmann::ordered_json KeyToJson(const RegistryKey& key) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!key.values.empty()) {
    auto& values = j["values"] = nlohmann::ordered_json::object();
    for (const auto& [name, value] : key.values) {
      values[name] = value;
    }
  }
  if (!key.subkeys.empty()) {
    auto& keys = j["keys"] = nlohmann::ordered_json::object();
    for (const auto& [name, sub] : key.subkeys) {
      keys[name] = KeyToJson(sub);
    }
  }
  return j;
}

[[noreturn]] void NotARegistry(const std::string& why) {
  throw Failure(err::kPathFileAccess, kRuntimeSource, FromUtf8("Not a registry file: " + why));
}

RegistryKey KeyFromJson(const nlohmann::json& j) {
  if (!j.is_object()) {
    NotARegistry("a key is not an object");
  }
  RegistryKey key;
  for (const auto& [part, content] : j.items()) {
    if (!content.is_object()) {
      NotARegistry("\"" + part + "\" is not an object");
    }
    if (part == "values") {
      for (const auto& [name, value] : content.items()) {
        if (!value.is_string()) {
          NotARegistry("the value \"" + name + "\" is not text");
        }
        // Names that differ only in letter case share one entry: the text met later replaces the
        // earlier one, while the first spelling stays.
        key.values[name] = value.get<std::string>();
      }
    } else if (part == "keys") {
      for (const auto& [name, sub] : content.items()) {
        key.subkeys[name] = KeyFromJson(sub);
      }
    } else {
      // KeyToJson writes only the two known parts, so anything else accepted here would be lost at
      // the next write.
      NotARegistry("unknown part \"" + part + "\"");
    }
  }
  return key;
}

}  // namespace

// Neither of "CLSID" and "clsid" is less than the other, which is how the maps come to treat them
// as one name.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

bool RegistryKey::operator==(const RegistryKey& other) const {
  // Map equality compares the names as plain strings, so trees that differ only in the case of a
  // name are unequal, although lookups treat such names alike.
  return values == other.values && subkeys == other.subkeys;
}

const RegistryKey* RegistryKey::Find(std::string_view path) const {
  const RegistryKey* key = this;
  for (auto name : SplitPath(path)) {
    auto it = key->subkeys.find(name);
    if (it == key->subkeys.end()) {
      return nullptr;
    }
    key = &it->second;
  }
  return key;
}

// The reference stays good while the key remains in the tree, because a std::map does not move its
// elements when others are added.
RegistryKey& RegistryKey::Create(std::string_view path) {
  RegistryKey* key = this;
  for (auto name : SplitPath(path)) {
    auto it = key->subkeys.find(name);
    if (it == key->subkeys.end()) {
      // The search above works on the view; a string is built only for a name that is new.
      it = key->subkeys.emplace(std::string(name), RegistryKey{}).first;
    }
    key = &it->second;
  }
  return *key;
}

// A missing key and a missing value both give nullopt; a value that holds empty text gives an
// empty string.
std::optional<std::string> RegistryKey::Value(std::string_view path, std::string_view name) const {
  const RegistryKey* key = Find(path);
  if (!key) {
    return std::nullopt;
  }
  auto it = key->values.find(name);
  if (it == key->values.end()) {
    return std::nullopt;
  }
  return it->second;
}

void RegistryKey::SetValue(std::string_view path, std::string_view name, std::string value) {
  auto& values = Create(path).values;
  auto it = values.find(name);
  if (it == values.end()) {
    values.emplace(std::string(name), std::move(value));
  } else {
    // Only the text is replaced, so the name keeps the spelling it was first written with.
    it->second = std::move(value);
  }
}

bool RegistryKey::DeleteValue(std::string_view path, std::string_view name) {
  auto names = SplitPath(path);
  return DeleteAlong(*this, names, name);
}

std::string ToJson(const RegistryKey& root) { return KeyToJson(root).dump(2) + "\n"; }

RegistryKey FromJson(std::string_view json) {
  // With exceptions turned off, parse marks bad text as discarded, so callers get a Failure and
  // not the JSON library's own exception.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded()) {
    NotARegistry("the text is not JSON");
  }
  return KeyFromJson(j);
}

}  // namespace kelvo::registry
