/*
 * Renders a type library as interface-definition text in one pass over its tables.
 * InterfaceDefinition writes the library header and its imports, then a forward declaration of
 * each interface, then for each class its interface, the class itself and the aliases of that
 * interface. The helpers build the smaller pieces, from a type's name through a parameter to a
 * whole member, and the Write functions append finished blocks to the shared stream, so the order
 * of calls is the order of the text.
 */
#include "server/interface_definition.h"

#include <cstdio>
#include <sstream>

#include "platform/automation/guid_text.h"
#include "platform/automation/text.h"

namespace kelvo::server {

namespace {

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

// The interface name matters for kInterface alone, where it gives a pointer such as "_Upload*". A
// void type, like a code outside the list, ends up at the last return.
std::string TypeName(TypeCode type, std::u16string_view interface_name) {
  switch (type) {
    case TypeCode::kInteger:
      return "short";
    case TypeCode::kLong:
      return "long";
    case TypeCode::kCurrency:
      return "CURRENCY";
    case TypeCode::kText:
      return "BSTR";
    case TypeCode::kBoolean:
      return "VARIANT_BOOL";
    case TypeCode::kVariant:
      return "VARIANT";
    case TypeCode::kDispatch:
      return "IDispatch*";
    case TypeCode::kUnknown:
      return "IUnknown*";
    case TypeCode::kHresult:
      return "HRESULT";
    case TypeCode::kInterface:
      return Utf8(interface_name) + "*";
    case TypeCode::kVoid:
      break;
  }
  return "void";
}

std::string Version(std::uint16_t major, std::uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// The cast shows a negative identifier as its 32-bit pattern: -4 becomes 0xfffffffc. The text
// takes ten characters and a terminator, so it fits the buffer.
std::string DispIdText(DispId id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<std::uint32_t>(id));
  return buf;
}

// Whatever is not passed as plain input is written as "in, out" and gains a pointer. An optional
// variant x passed in gives "[in, optional] VARIANT x"; a variable list gives "[in, out]
// SAFEARRAY(VARIANT)*" and its name, whatever type the table states.
std::string Parameter(const ParamInfo& p) {
  std::string attributes = p.passing == Passing::kIn ? "in" : "in, out";
  if (p.optional) {
    attributes += ", optional";
  }
  std::string type =
      p.passing == Passing::kVariable ? "SAFEARRAY(VARIANT)" : TypeName(p.type, p.interface_name);
  if (p.passing != Passing::kIn) {
    type += "*";
  }
  return "[" + attributes + "] " + type + " " + Utf8(p.name);
}

// Looks at the last parameter only, the one place where a variable list may stand; the emptiness
// test must come first, since back() needs an element.
bool TakesVariableList(const MemberInfo& m) {
  return !m.params.empty() && m.params.back().passing == Passing::kVariable;
}

// Each method returns HRESULT in the text, and its real result becomes a last output parameter. A
// property get Count with id 1 and a long result reads "[id(0x00000001), propget]" and then
// "HRESULT Count([out, retval] long* retVal);".
std::string Member(const MemberInfo& m) {
  std::string attributes = "id(" + DispIdText(m.id) + ")";
  if (m.kind == kInvokeGet) {
    attributes += ", propget";
  }
  if (m.kind == kInvokePut) {
    attributes += ", propput";
  }
  if (m.kind == kInvokePutRef) {
    attributes += ", propputref";
  }
  if (TakesVariableList(m)) {
    attributes += ", vararg";
  }
  if (m.hidden) {
    attributes += ", hidden";
  }

  std::string params;
  for (const auto& p : m.params) {
    params += (params.empty() ? "" : ", ") + Parameter(p);
  }
  if (m.result != TypeCode::kVoid) {
    // The separator depends on what the loop left, so a result without parameters before it gets
    // no leading comma. The std::string gives the concatenation a string operand to start from.
    params += (params.empty() ? "" : ", ") + std::string("[out, retval] ") +
              TypeName(m.result, m.result_interface) + "* retVal";
  }
  return "        [" + attributes + "]\n        HRESULT " + Utf8(m.name) + "(" + params + ");\n";
}

// Brings its own leading comma, so that an empty description leaves no trace in the attribute
// list.
std::string HelpString(std::u16string_view text) {
  return text.empty() ? "" : ",\n      helpstring(\"" + Utf8(text) + "\")";
}

void WriteInterface(std::ostringstream& out, const InterfaceEntry& entry) {
  const InterfaceInfo& info = *entry.info;
  out << "    [\n      odl,\n      uuid(" << GuidDigits(entry.iid) << "),\n      version("
      << Version(info.major, info.minor) << ")" << HelpString(info.help_string);
  // The required attributes above end without a comma; each optional one supplies the comma before
  // itself, so any combination of flags gives a well-formed list.
  if (entry.flags & kTypeHidden) {
    out << ",\n      hidden";
  }
  if (entry.flags & kTypeDual) {
    out << ",\n      dual";
  }
  if (entry.flags & kTypeNonExtensible) {
    out << ",\n      nonextensible";
  }
  if (entry.flags & kTypeOleAutomation) {
    out << ",\n      oleautomation";
  }
  out << "\n    ]\n    interface " << Utf8(info.name) << " : " << Utf8(entry.base) << " {\n";
  for (const auto& m : info.members) {
    out << Member(m);
  }
  out << "    };\n\n";
}

void WriteClass(std::ostringstream& out, const ClassEntry& entry) {
  out << "    [\n      uuid(" << GuidDigits(entry.clsid) << ")" << HelpString(entry.help_string);
  // The reverse of the other flags: here the attribute is written when the bit is missing.
  if (!(entry.flags & kTypeCanCreate)) {
    out << ",\n      noncreatable";
  }
  if (entry.flags & kTypeHidden) {
    out << ",\n      hidden";
  }
  if (entry.flags & kTypeControl) {
    out << ",\n      control";
  }
  if (entry.flags & kTypeAppObject) {
    out << ",\n      appobject";
  }
  out << "\n    ]\n    coclass " << Utf8(entry.name) << " {\n        [default] interface "
      << Utf8(entry.interface.info->name) << ";\n    };\n\n";
}

void WriteAlias(std::ostringstream& out, const AliasEntry& alias) {
  out << "    typedef [uuid(" << GuidDigits(alias.guid) << "), public"
      << ((alias.flags & kTypeHidden) ? ", hidden" : "") << "]\n    " << Utf8(alias.target) << " "
      << Utf8(alias.name) << ";\n\n";
}

}  // namespace

std::string InterfaceDefinition(const TypeLibrary& lib) {
  std::ostringstream out;
  out << "// " << Utf8(lib.name) << " " << Version(lib.major, lib.minor)
      << ": the interface definition of the component's type library.\n"
      << "// Target: 32-bit Windows, e.g. midl /win32 /tlb " << Utf8(lib.name) << ".tlb "
      << Utf8(lib.name) << ".idl\n\n"
      << "import \"oaidl.idl\";\n\n"
      << "[\n  uuid(" << GuidDigits(lib.libid) << "),\n  version(" << Version(lib.major, lib.minor)
      << "),\n  lcid(" << lib.lcid << "),\n  helpstring(\"" << Utf8(lib.help_string) << "\")";
  if (!lib.help_file.empty()) {
    out << ",\n  helpfile(\"" << Utf8(lib.help_file) << "\")";
  }
  out << "\n]\nlibrary " << Utf8(lib.name) << "\n{\n";
  for (const auto& ref : lib.references) {
    out << "    // " << Utf8(ref.name) << ": " << Utf8(ref.provides) << "\n"
        << "    importlib(\"" << ref.file << "\");\n";
  }
  out << "\n";
  // Declaring the interfaces ahead of their bodies lets a member name an interface whose
  // definition comes further down.
  for (const auto& c : lib.classes) {
    out << "    interface " << Utf8(c.interface.info->name) << ";\n";
  }
  out << "\n";
  for (const auto& c : lib.classes) {
    WriteInterface(out, c.interface);
    WriteClass(out, c);
    for (const auto& alias : lib.aliases) {
      // Aliases are matched by interface name and follow the definition they refer to. One whose
      // target matches no class's interface is not written.
      if (alias.target == c.interface.info->name) {
        WriteAlias(out, alias);
      }
    }
  }
  out << "};\n";
  return out.str();
}

}  // namespace kelvo::server
