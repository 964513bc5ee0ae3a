// The project's own database client classes as an in-process server, for the tests under
// Wine, whose own client cannot read rows: ADODB.Connection and ADODB.Recordset over
// SQLite, registered only in the test prefix. Nothing of it ships in kelvo.dll.
#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "platform/automation/win32/com_dispatch.h"
#include "platform/automation/win32/windows_api.h"
#include "platform/database/connection.h"
#include "platform/database/recordset.h"

namespace {

using kelvo::DispatchRef;

// Set by DllMain on process attach. DllRegisterServer needs it to get the path of this DLL, since
// a null module would give the path of the host program.
HMODULE g_module = nullptr;
// Counts locks for the whole server, not per factory, because each DllGetClassObject call makes a
// new Factory.
std::atomic<long> g_locks{0};

// {5D1A7C3E-2B4F-4E8A-9C61-7F0B3A2E9D41}
constexpr CLSID kConnectionClass = {
    0x5D1A7C3E, 0x2B4F, 0x4E8A, {0x9C, 0x61, 0x7F, 0x0B, 0x3A, 0x2E, 0x9D, 0x41}};
// {5D1A7C3E-2B4F-4E8A-9C61-7F0B3A2E9D42}
constexpr CLSID kRecordsetClass = {
    0x5D1A7C3E, 0x2B4F, 0x4E8A, {0x9C, 0x61, 0x7F, 0x0B, 0x3A, 0x2E, 0x9D, 0x42}};

// clsid and clsid_text must spell the same identifier: DllGetClassObject matches the first and
// DllRegisterServer writes the second, so a mismatch would register a class that the server then
// refuses.
struct ServedClass {
  const CLSID* clsid;
  const wchar_t* clsid_text;
  const wchar_t* progid;
  DispatchRef (*make)();
};

const ServedClass kClasses[] = {
    {&kConnectionClass, L"{5D1A7C3E-2B4F-4E8A-9C61-7F0B3A2E9D41}", L"ADODB.Connection",
     [] { return DispatchRef(std::make_shared<kelvo::database::Connection>()); }},
    {&kRecordsetClass, L"{5D1A7C3E-2B4F-4E8A-9C61-7F0B3A2E9D42}", L"ADODB.Recordset",
     [] { return DispatchRef(std::make_shared<kelvo::database::Recordset>()); }},
};

// Lives on the heap and deletes itself at the last Release. The count starts at one, which is the
// reference DllGetClassObject drops once QueryInterface has added the caller's. class_ refers into
// the static kClasses table, so an entry must not be a temporary.
class Factory final : public IClassFactory {
 public:
  explicit Factory(const ServedClass& c) : class_(c) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
      return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because references_ is gone after the delete.
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    *out = nullptr;
    if (outer) {
      return CLASS_E_NOAGGREGATION;
    }
    // An exception must not cross the COM boundary, so one thrown while the object is made or
    // wrapped becomes an HRESULT.
    try {
      IDispatch* face = kelvo::com::ComDispatch::Wrap(class_.make());
      HRESULT status = face->QueryInterface(riid, out);
      // Gives up this method's own reference; after a successful QueryInterface the caller's
      // reference keeps the object alive.
      face->Release();
      return status;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  const ServedClass& class_;
  std::atomic<ULONG> references_{1};
};

#ifdef _WIN64
constexpr REGSAM kView = KEY_WOW64_64KEY;
#else
constexpr REGSAM kView = KEY_WOW64_32KEY;
#endif

// Creates the key if needed and writes one string value; a null name writes the key's default
// value.
bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE | kView, nullptr, &k,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminating zero: "Apartment" has 9 characters, so (9 +
  // 1) * 2 = 20 bytes.
  LONG status = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return status == ERROR_SUCCESS;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  for (const auto& c : kClasses) {
    if (IsEqualCLSID(clsid, *c.clsid)) {
      auto* factory = new (std::nothrow) Factory(c);
      if (!factory) {
        return E_OUTOFMEMORY;
      }
      // On success the count goes from 1 to 2 and the Release leaves 1 for the caller; on
      // E_NOINTERFACE it goes from 1 to 0 and the factory is deleted.
      HRESULT status = factory->QueryInterface(iid, out);
      factory->Release();
      return status;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return kelvo::com::LiveComObjects() == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH];
  if (!GetModuleFileNameW(g_module, path, MAX_PATH)) {
    return SELFREG_E_CLASS;
  }
  // The keys lead both ways, from class identifier to DLL and name, and from name to class
  // identifier. The first failed write ends the loop, and the keys written before it stay.
  for (const auto& c : kClasses) {
    const std::wstring key = std::wstring(L"CLSID\\") + c.clsid_text;
    if (!SetValue(key, nullptr, c.progid) || !SetValue(key + L"\\InprocServer32", nullptr, path) ||
        !SetValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") ||
        !SetValue(key + L"\\ProgID", nullptr, c.progid) ||
        !SetValue(std::wstring(c.progid) + L"\\CLSID", nullptr, c.clsid_text)) {
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

// The test prefix is thrown away after the run: nothing to take back.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return S_OK; }
