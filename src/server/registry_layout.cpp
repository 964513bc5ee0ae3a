/*
 * Lays out the registry values of the server as data, without touching a registry. RegistryLayout
 * goes through the classes, then the type library, then each interface identifier, and the Add
 * helpers append to one list in that order. Paths are left as markers in holds for the writers to
 * fill in. The five classes give 40 values, the library 4 and the six interface identifiers 30, so
 * 74 in all.
 */
#include "server/registry_layout.h"

#include <string>

#include "platform/automation/guid_text.h"

namespace kelvo::server {

namespace {

using Holds = LayoutValue::Holds;

// Marshals calls to a dual interface from its type library, as the platform does.
constexpr char16_t kTypeLibraryMarshaler[] = u"{00020424-0000-0000-C000-000000000046}";

// Widens byte by byte, which is right for ASCII only; it is used for identifiers and numbers.
Text Ascii(const std::string& s) { return {s.begin(), s.end()}; }

Text GuidText(const Guid& g) { return Ascii(GuidToString(g)); }

// The links run both ways: the class key names the programmatic identifier, and that identifier's
// own key, such as "Kelvo.Upload", leads back to the class. Only the latter keys are marked
// shared.
void AddClass(std::vector<LayoutValue>& out, const TypeLibrary& lib, const ClassEntry& c,
              const Text& version) {
  const Text progid(lib.ProgId(c));
  const Text key = u"CLSID\\" + GuidText(c.clsid);
  out.push_back({.key = key, .text = progid});
  out.push_back({.key = key + u"\\InprocServer32", .holds = Holds::kServerPath});
  out.push_back(
      {.key = key + u"\\InprocServer32", .name = u"ThreadingModel", .text = u"Apartment"});
  out.push_back({.key = key + u"\\ProgID", .text = progid});
  out.push_back({.key = key + u"\\TypeLib", .text = GuidText(lib.libid)});
  out.push_back({.key = key + u"\\VERSION", .text = version});
  out.push_back({.key = progid, .text = progid, .shared = true});
  out.push_back({.key = progid + u"\\CLSID", .text = GuidText(c.clsid), .shared = true});
}

void AddTypeLibrary(std::vector<LayoutValue>& out, const TypeLibrary& lib, const Text& version,
                    bool win64) {
  const Text key = u"TypeLib\\" + GuidText(lib.libid) + u"\\" + version;
  out.push_back({.key = key, .text = Text(lib.help_string), .shared = true});
  // For language 0 and version 6.1 the key ends in "\6.1\0\win32". Unlike the other library values
  // this one is not shared, as its subkey belongs to one platform.
  out.push_back(
      {.key = key + u"\\" + Ascii(std::to_string(lib.lcid)) + (win64 ? u"\\win64" : u"\\win32"),
       .holds = Holds::kServerPath});
  out.push_back({.key = key + u"\\FLAGS", .text = u"0", .shared = true});
  out.push_back({.key = key + u"\\HELPDIR", .holds = Holds::kServerFolder, .shared = true});
}

void AddInterface(std::vector<LayoutValue>& out, const TypeLibrary& lib, const Guid& iid,
                  std::u16string_view name, const Text& version) {
  const Text key = u"Interface\\" + GuidText(iid);
  out.push_back({.key = key, .text = Text(name)});
  out.push_back({.key = key + u"\\ProxyStubClsid", .text = kTypeLibraryMarshaler});
  out.push_back({.key = key + u"\\ProxyStubClsid32", .text = kTypeLibraryMarshaler});
  out.push_back({.key = key + u"\\TypeLib", .text = GuidText(lib.libid)});
  out.push_back({.key = key + u"\\TypeLib", .name = u"Version", .text = version});
}

}  // namespace

std::vector<LayoutValue> RegistryLayout(const TypeLibrary& lib, bool win64) {
  const Text version = Ascii(std::to_string(lib.major) + "." + std::to_string(lib.minor));
  std::vector<LayoutValue> out;
  for (const auto& c : lib.classes) {
    AddClass(out, lib, c, version);
  }
  AddTypeLibrary(out, lib, version, win64);
  for (const auto& c : lib.classes) {
    // An alias identifier gets a full key of its own under the current interface's name, so Upload
    // is entered twice.
    for (const auto& iid : lib.InterfaceIds(c)) {
      AddInterface(out, lib, iid, c.interface.info->name, version);
    }
  }
  return out;
}

}  // namespace kelvo::server
