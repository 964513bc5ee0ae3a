/*
 * Writes or deletes one flat list of registry values, which RegistrationValues builds from the
 * component's layout for both directions, so what registration writes, removal also looks for.
 * RegisterInSystem sets the values in order and, on the first failure, runs UnregisterFromSystem
 * over the whole list. Removal takes a value out, then climbs from its key towards the root,
 * deleting keys left empty. Changes go only to the view of this build's bitness; the other is read
 * to decide whether shared keys stay.
 */
#include "server/windows/windows_registration.h"

#include "platform/automation/guid_text.h"
#include "platform/automation/text.h"
#include "platform/automation/win32/windows_api.h"
#include "server/registry_layout.h"

namespace kelvo::server {

namespace {

#ifdef _WIN64
constexpr bool kWin64 = true;
constexpr REGSAM kOwnView = KEY_WOW64_64KEY;
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr bool kWin64 = false;
constexpr REGSAM kOwnView = KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

std::wstring Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The folder of the server file; a drive's root keeps its separator ("C:\\").
std::wstring DirectoryOf(const std::wstring& path) {
  auto sep = path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) {
    return {};
  }
  // A separator at index 2 after a colon marks a root: "C:\srv.dll" gives "C:\", since "C:" alone
  // would mean the drive's current folder. "C:\a\srv.dll" gives "C:\a".
  return path.substr(0, sep == 2 && path[1] == L':' ? sep + 1 : sep);
}

// One open key, closed at the end.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) {
      RegCloseKey(key_);
    }
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool KeyExists(const std::wstring& path, REGSAM view) {
  Key key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, key.out()) ==
         ERROR_SUCCESS;
}

bool SetValue(const RegistryValue& v) {
  Key key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, v.key.c_str(), 0, nullptr, 0, KEY_WRITE | kOwnView,
                      nullptr, key.out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const auto* data = reinterpret_cast<const BYTE*>(v.value.c_str());
  // REG_SZ data is sized in bytes and includes the terminator: with a two-byte wchar_t, "abc"
  // takes (3 + 1) * 2 = 8.
  const DWORD size = static_cast<DWORD>((v.value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), v.name.empty() ? nullptr : v.name.c_str(), 0, REG_SZ, data,
                        size) == ERROR_SUCCESS;
}

// Deletes `path` when it holds no value and no subkey any more, then its parents up to (not
// including) the first of the path's components, which the platform owns ("CLSID").
bool DeleteIfEmpty(std::wstring path, REGSAM view, size_t keep) {
  while (path.size() > keep) {
    // Declared inside the loop so that the handle closes before the next round opens the parent; a
    // deleted key is not gone until its last handle is closed.
    Key key;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, key.out());
    if (status == ERROR_FILE_NOT_FOUND) {
      // already gone
    } else if (status != ERROR_SUCCESS) {
      return false;
    } else {
      DWORD subkeys = 0;
      DWORD values = 0;
      if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                           &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
      }
      if (subkeys != 0 || values != 0) {
        // Still in use, perhaps by a value whose turn comes later in the list; whichever deletion
        // empties the key removes it.
        return true;
      }
      if (RegDeleteKeyExW(HKEY_CLASSES_ROOT, path.c_str(), view, 0) != ERROR_SUCCESS) {
        return false;
      }
    }
    auto sep = path.find_last_of(L'\\');
    if (sep == std::wstring::npos) {
      return true;
    }
    path.resize(sep);
  }
  return true;
}

bool DeleteValue(const RegistryValue& v) {
  {
    // The inner block closes this handle before DeleteIfEmpty tries to delete the same key.
    Key key;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, v.key.c_str(), 0,
                                KEY_READ | KEY_WRITE | kOwnView, key.out());
    if (status == ERROR_FILE_NOT_FOUND) {
      return true;
    }
    if (status != ERROR_SUCCESS) {
      return false;
    }
    status = RegDeleteValueW(key.get(), v.name.empty() ? nullptr : v.name.c_str());
    // A value already missing counts as deleted, which the rollback of a half-written registration
    // relies on.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return false;
    }
  }
  // Keys of the layout's roots ("CLSID", "Interface", "TypeLib") stay; a programmatic
  // identifier's own key is this server's and goes with its last value.
  auto first = v.key.find(L'\\');
  const bool under_root = v.key.rfind(L"CLSID\\", 0) == 0 || v.key.rfind(L"Interface\\", 0) == 0 ||
                          v.key.rfind(L"TypeLib\\", 0) == 0;
  // For "CLSID\{id}\InprocServer32" keep is 5: the path shrinks to "CLSID\{id}", then to "CLSID",
  // whose length of 5 ends the loop. With keep 0 the climb includes the first component.
  return DeleteIfEmpty(v.key, kOwnView, under_root ? first : 0);
}

// The other registry view still registers this server's first class.
bool OtherViewRegistered(const server::TypeLibrary& lib) {
  if (lib.classes.empty()) {
    return false;
  }
  const std::wstring key =
      L"CLSID\\" + Wide(GuidToString(lib.classes.front().clsid)) + L"\\InprocServer32";
  Key k;
  // Only the key's presence is tested, not the file it names.
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | kOtherView, k.out()) ==
         ERROR_SUCCESS;
}

}  // namespace

std::vector<RegistryValue> RegistrationValues(const server::TypeLibrary& lib,
                                              const std::wstring& path, bool win64) {
  std::vector<RegistryValue> out;
  for (const LayoutValue& v : RegistryLayout(lib, win64)) {
    std::wstring value = v.holds == LayoutValue::Holds::kServerPath     ? path
                         : v.holds == LayoutValue::Holds::kServerFolder ? DirectoryOf(path)
                                                                        : Wide(v.text);
    out.push_back({Wide(v.key), Wide(v.name), std::move(value), v.shared});
  }
  return out;
}

HRESULT RegisterInSystem(const std::wstring& path) {
  if (path.empty()) {
    return SELFREG_E_CLASS;
  }
  for (const auto& v : RegistrationValues(server::KelvoTypeLibrary(), path, kWin64)) {
    if (!SetValue(v)) {
      UnregisterFromSystem();
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterFromSystem() {
  const auto& lib = server::KelvoTypeLibrary();
  const bool keep_shared = OtherViewRegistered(lib);
  bool ok = true;
  // No path is needed here: deletion goes by key and name and never compares the stored data.
  for (const auto& v : RegistrationValues(lib, {}, kWin64)) {
    // A shared key seen from the other view serves the other file's registration too.
    if (v.shared && keep_shared && KeyExists(v.key, kOtherView)) {
      continue;
    }
    // DeleteValue stands left of && so that it runs even after an earlier failure; one stubborn
    // key does not stop the rest.
    ok = DeleteValue(v) && ok;
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace kelvo::server
