// The Kelvo type library as data: the library's attributes, the libraries it refers to,
// and its eleven entries (for each of the five classes a class entry and its dual
// interface, and the alias of the earlier Upload interface). The interfaces' member tables
// are the very tables that dispatch runs from; this library adds what the platform's type
// library records around them: identifiers, flags and descriptions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/automation/interface_info.h"

namespace kelvo::server {

// The platform's type flags, with their values there.
enum TypeFlag : unsigned {
  kTypeAppObject = 0x1,
  kTypeCanCreate = 0x2,
  kTypeHidden = 0x10,
  kTypeControl = 0x20,
  kTypeDual = 0x40,
  kTypeNonExtensible = 0x80,
  kTypeOleAutomation = 0x100,
};

enum class SysKind : std::uint8_t { kWin16, kWin32, kMac, kWin64 };

// A library that this one refers to, and what it provides.
struct ReferencedLibrary {
  std::u16string_view name;
  std::string_view file;
  std::u16string_view provides;
};

struct InterfaceEntry {
  const InterfaceInfo* info;  // name, version, description and members
  Guid iid;
  unsigned flags;
  std::u16string_view base;  // the interface it derives from
};

struct ClassEntry {
  std::u16string_view name;
  Guid clsid;
  unsigned flags;
  std::u16string_view help_string;
  InterfaceEntry interface;  // the one, default interface
};

// An alias entry: another name and identifier for an interface of this library.
struct AliasEntry {
  std::u16string_view name;
  Guid guid;
  unsigned flags;
  std::u16string_view target;  // the interface it stands for
};

struct TypeLibrary {
  std::u16string_view name;
  Guid libid;
  std::uint16_t major;
  std::uint16_t minor;
  std::uint32_t lcid;
  SysKind syskind;
  std::u16string_view help_string;
  std::u16string_view help_file;
  std::vector<ReferencedLibrary> references;
  std::vector<ClassEntry> classes;  // Upload first
  std::vector<AliasEntry> aliases;

  // The class entry of `clsid`; nullptr for a class of another library.
  const ClassEntry* FindClass(const Guid& clsid) const;
  // Every interface identifier that stands for `entry`'s interface: its own and those of
  // the aliases of it.
  std::vector<Guid> InterfaceIds(const ClassEntry& entry) const;
  // The programmatic identifier: the library name, a point, the class name.
  std::u16string ProgId(const ClassEntry& entry) const;
};

const TypeLibrary& KelvoTypeLibrary();

}  // namespace kelvo::server
