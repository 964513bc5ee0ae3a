/*
 * Keeps the module handle DllMain stores at process attach; the path and type library derive from
 * it, so SetThisModule must come before either is asked for.
 */
#include "server/windows/server_module.h"

#include <mutex>

#include "platform/automation/win32/windows_api.h"

namespace kelvo::server {

namespace {
HMODULE g_module = nullptr;
}  // namespace

HMODULE ThisModule() { return g_module; }

void SetThisModule(HMODULE module) { g_module = module; }

std::wstring ThisModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      return {};
    }
    // On truncation GetModuleFileNameW returns the buffer size itself, so only a smaller count
    // proves the path complete; otherwise the buffer doubles.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

ITypeLib* EmbeddedTypeLibrary() {
  static std::once_flag once;
  static ITypeLib* library = nullptr;
  std::call_once(once, [] {
    std::wstring path = ThisModulePath();
    if (!path.empty() && FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library))) {
      library = nullptr;
    }
  });
  return library;
}

}  // namespace kelvo::server
