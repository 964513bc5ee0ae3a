// The type library's tables against the one golden that the Windows tests read kelvo.dll's
// type library back against (tests/windows/expected/type_library.txt): the library's
// attributes, the five classes and their dual interfaces member by member, the alias of the
// earlier Upload interface, and dispatch running from the very same tables.
#include "server/type_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "component/upload.h"
#include "platform/automation/guid_text.h"
#include "platform/automation/text.h"
#include "platform/filesystem/file_system.h"
#include "results/file.h"
#include "results/file_item.h"
#include "results/form.h"
#include "results/form_item.h"

namespace kelvo::server {
namespace {

// The one golden of the type library: tests/windows/expected/type_library.txt, the library
// as the Windows tests read it back from kelvo.dll. Here the component's own tables are held
// against the same text: each interface's identifier, version, description and members (name,
// kind, dispatch identifier, parameters with their passing and types, the result), and each
// class's identifier, description and default interface.

struct GoldenParam {
  std::string name;   // "" where the library keeps none
  std::string flags;  // "in", "in,out", "out,retval", "in,out,optional" ...
  std::string type;   // without the pointers: "BSTR", "_clsFormItem", "SAFEARRAY(VARIANT)"
};

// Built from one `member` line and the `param` lines under it. An [out,retval] parameter stays in
// `params` here; MembersInInterfaceOrder splits it off as the result.
struct GoldenMember {
  std::string name;
  std::string kind;  // method, propget, propput
  DispId id = 0;
  bool hidden = false;
  bool vararg = false;
  std::vector<GoldenParam> params;
};

struct GoldenInterface {
  std::string name;
  std::string iid;
  int major = 0;
  int minor = 0;
  std::string help;
  std::vector<GoldenMember> members;
};

// `default_interface` comes from an `implements` line after the class's own entry line, so it is
// empty until that line has been read.
struct GoldenClass {
  std::string name;
  std::string clsid;
  std::string help;
  std::string default_interface;
};

// Both lists keep the order of the file. The tests pair classes with the component's tables by
// position, but look interfaces up by name.
struct Golden {
  std::vector<GoldenInterface> interfaces;
  std::vector<GoldenClass> classes;
};

// The text between the quotes after `help `.
std::string HelpOf(const std::string& line) {
  // The 7 is the length of ` help "`. With the match at 10 and the closing quote at 20, the text
  // starts at 17 and is 20 - 10 - 7 = 3 characters long. Searching for the last quote keeps quotes
  // that stand inside the help text.
  const size_t at = line.find(" help \"");
  return at == std::string::npos ? "" : line.substr(at + 7, line.rfind('"') - at - 7);
}

// Parsed on the first call and shared by the tests after that. A missing file is reported but does
// not stop the parse, which then yields empty lists.
const Golden& TheGolden() {
  static const Golden golden = [] {
    Golden g;
    std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/windows/expected/type_library.txt");
    EXPECT_TRUE(in) << "the golden type library is missing";
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string first;
      std::string second;
      // The first two words choose the branch. Each branch goes on reading from the same stream,
      // so its reads must follow the order of the words on the line.
      words >> first >> second;
      if (first == "entry" && second == "dispinterface") {
        GoldenInterface i;
        std::string version;
        words >> i.name >> i.iid >> version;
        // The word `version=1.2` gives major 1 and minor 2. A word of another form leaves the
        // zeros from the struct's defaults.
        std::sscanf(version.c_str(), "version=%d.%d", &i.major, &i.minor);
        i.help = HelpOf(line);
        g.interfaces.push_back(i);
      } else if (first == "entry" && second == "coclass") {
        GoldenClass c;
        words >> c.name >> c.clsid;
        c.help = HelpOf(line);
        g.classes.push_back(c);
      } else if (first == "implements" && !g.classes.empty()) {
        g.classes.back().default_interface = second;
      } else if (first == "member" && !g.interfaces.empty()) {
        GoldenMember m;
        std::string id;
        // The word right after `member` has already gone into `second` and is not used; name, kind
        // and identifier follow it.
        words >> m.name >> m.kind >> id;
        // Base 16 accepts the digits with or without a 0x prefix. An unsigned parse is needed
        // because a 32-bit identifier with its top bit set does not fit a signed int.
        m.id = static_cast<DispId>(std::stoul(id.substr(id.find('=') + 1), nullptr, 16));
        m.hidden = line.ends_with(" hidden");
        m.vararg = line.find(" vararg") != std::string::npos;
        g.interfaces.back().members.push_back(m);
      } else if (first == "param" && !g.interfaces.empty() &&
                 !g.interfaces.back().members.empty()) {
        GoldenParam p;
        // The line reads `name [flags] type`, or `[flags] type` when there is no name. From `Item
        // [in,optional] VARIANT*` the name is Item, the flags are `in,optional` and the type is
        // VARIANT, once the star is stripped below.
        std::string rest = line.substr(line.find("param ") + 6);
        if (rest.front() != '[') {
          p.name = rest.substr(0, rest.find(' '));
          rest = rest.substr(p.name.size() + 1);
        }
        p.flags = rest.substr(1, rest.find(']') - 1);
        p.type = rest.substr(rest.find(']') + 2);
        // Whatever follows the type on the line is dropped, and then its stars are. Pointer depth
        // is therefore not compared; how a parameter is passed is judged from its flags.
        p.type = p.type.substr(0, p.type.find(' '));
        while (!p.type.empty() && p.type.back() == '*') p.type.pop_back();
        g.interfaces.back().members.back().params.push_back(p);
      }
    }
    return g;
  }();
  return golden;
}

// The pointer refers into the static golden, so it stays valid for the rest of the run. An unknown
// name gives nullptr, which the callers assert against before using it.
const GoldenInterface* GoldenInterfaceOf(std::u16string_view name) {
  for (const auto& i : TheGolden().interfaces) {
    if (i.name == ToUtf8(name)) return &i;
  }
  return nullptr;
}

// The table's type code for a type of the golden, and the interface it names.
TypeCode TypeOf(const std::string& type, std::string* interface_name) {
  static const std::map<std::string, TypeCode> kCodes = {{"short", TypeCode::kInteger},
                                                         {"long", TypeCode::kLong},
                                                         {"CURRENCY", TypeCode::kCurrency},
                                                         {"BSTR", TypeCode::kText},
                                                         {"VARIANT_BOOL", TypeCode::kBoolean},
                                                         {"VARIANT", TypeCode::kVariant},
                                                         {"SAFEARRAY(VARIANT)", TypeCode::kVariant},
                                                         {"IDispatch", TypeCode::kDispatch},
                                                         {"IUnknown", TypeCode::kUnknown}};
  auto it = kCodes.find(type);
  // `interface_name` is left as it was for a built-in type. Callers pass an empty string, so the
  // later comparison also demands that the table name no interface for such a type.
  if (it != kCodes.end()) return it->second;
  *interface_name = type;
  return TypeCode::kInterface;
}

// Any word other than propget and propput counts as a method.
unsigned KindOf(const std::string& kind) {
  return kind == "propget" ? kInvokeGet : kind == "propput" ? kInvokePut : kInvokeMethod;
}

std::string U8(std::u16string_view t) { return ToUtf8(t); }

// The expected values are literals because the golden parser keeps only interfaces and classes,
// not the library's own attributes.
TEST(TypeLibrary, LibraryAttributes) {
  const auto& lib = KelvoTypeLibrary();
  EXPECT_EQ(lib.name, u"Kelvo");
  EXPECT_EQ(GuidToString(lib.libid), "{F567BB40-8621-4E66-8007-1078AEE14E96}");
  EXPECT_EQ(lib.major, 6);
  EXPECT_EQ(lib.minor, 1);
  EXPECT_EQ(lib.lcid, 0u);
  EXPECT_EQ(lib.syskind, SysKind::kWin32);
  EXPECT_FALSE(lib.help_string.empty());
  EXPECT_EQ(lib.help_string.find(u'\n'), std::u16string_view::npos) << "one line";
  EXPECT_TRUE(lib.help_file.empty());
  ASSERT_EQ(lib.references.size(), 2u);
  EXPECT_EQ(lib.references[0].file, "stdole2.tlb");
  EXPECT_EQ(lib.references[1].file, "asp.tlb");
}

TEST(TypeLibrary, ElevenEntriesWithDistinctFixedIdentifiers) {
  const auto& lib = KelvoTypeLibrary();
  ASSERT_EQ(lib.classes.size(), 5u);
  ASSERT_EQ(lib.aliases.size(), 1u);
  // Must hold before the loop, which uses one index for both class lists.
  ASSERT_EQ(TheGolden().classes.size(), lib.classes.size());
  // A set drops duplicates, so two equal identifiers would make the final count fall short of 1 +
  // 5 + 5 + 1 = 12.
  std::set<std::string> ids{GuidToString(lib.libid)};
  for (size_t i = 0; i < lib.classes.size(); ++i) {
    const auto& c = lib.classes[i];
    const GoldenInterface* want = GoldenInterfaceOf(c.interface.info->name);
    ASSERT_NE(want, nullptr) << U8(c.name);
    EXPECT_EQ(GuidToString(c.clsid), TheGolden().classes[i].clsid) << U8(c.name);
    EXPECT_EQ(GuidToString(c.interface.iid), want->iid) << U8(c.name);
    ids.insert(GuidToString(c.clsid));
    ids.insert(GuidToString(c.interface.iid));
  }
  ids.insert(GuidToString(lib.aliases[0].guid));
  EXPECT_EQ(ids.size(), 12u) << "library, five classes, five interfaces, the earlier interface";
}

TEST(TypeLibrary, ClassesAreCreatableOnlyAndNameTheirDefaultInterface) {
  const auto& lib = KelvoTypeLibrary();
  for (size_t i = 0; i < lib.classes.size(); ++i) {
    const auto& want = TheGolden().classes[i];
    const auto& c = lib.classes[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(U8(c.name), want.name);
    // Compared for equality, not by testing a bit, so an extra flag fails as well as a missing
    // one.
    EXPECT_EQ(c.flags, static_cast<unsigned>(kTypeCanCreate));
    EXPECT_EQ(U8(c.help_string), want.help);
    EXPECT_EQ(lib.ProgId(c), u"Kelvo." + std::u16string(c.name));
    // Stops the test before the next line dereferences the pointer.
    ASSERT_NE(c.interface.info, nullptr);
    EXPECT_EQ(U8(c.interface.info->name), want.default_interface);
  }
}

TEST(TypeLibrary, InterfacesAreHiddenDualNonExtensibleAutomationInterfaces) {
  for (const auto& c : KelvoTypeLibrary().classes) {
    const auto& entry = c.interface;
    SCOPED_TRACE(U8(entry.info->name));
    const GoldenInterface* want = GoldenInterfaceOf(entry.info->name);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(entry.flags, static_cast<unsigned>(kTypeHidden | kTypeDual | kTypeNonExtensible |
                                                 kTypeOleAutomation));
    EXPECT_EQ(entry.base, u"IDispatch");
    EXPECT_EQ(entry.info->major, want->major);
    EXPECT_EQ(entry.info->minor, want->minor);
    EXPECT_EQ(U8(entry.info->help_string), want->help);
  }
}

// Members are compared by position and not looked up by name, because in a dual interface their
// order is also the order of the vtable that compiled clients call through. A reordered table must
// fail even if it holds the same members.
TEST(TypeLibrary, MembersInInterfaceOrder) {
  for (const auto& c : KelvoTypeLibrary().classes) {
    const auto& got = c.interface.info->members;
    const GoldenInterface* want = GoldenInterfaceOf(c.interface.info->name);
    ASSERT_NE(want, nullptr) << U8(c.interface.info->name);
    ASSERT_EQ(got.size(), want->members.size()) << U8(c.interface.info->name);
    for (size_t i = 0; i < got.size(); ++i) {
      const GoldenMember& w = want->members[i];
      const MemberInfo& g = got[i];
      SCOPED_TRACE(U8(c.interface.info->name) + " #" + std::to_string(i + 1) + " " + w.name);
      EXPECT_EQ(U8(g.name), w.name);
      EXPECT_EQ(g.kind, KindOf(w.kind));
      EXPECT_EQ(g.id, w.id);
      EXPECT_EQ(g.hidden, w.hidden);
      // The table's parameters are the library's but for the [out,retval] one, which is the
      // member's result.
      std::vector<GoldenParam> params;
      // Stays void when the golden lists no [out,retval] parameter. A member with an [in] VARIANT
      // and an [out,retval] BSTR ends up with one parameter and the result kText.
      TypeCode result = TypeCode::kVoid;
      std::string result_interface;
      for (const auto& p : w.params) {
        if (p.flags == "out,retval") {
          result = TypeOf(p.type, &result_interface);
        } else {
          params.push_back(p);
        }
      }
      EXPECT_EQ(g.result, result);
      EXPECT_EQ(U8(g.result_interface), result_interface);
      ASSERT_EQ(g.params.size(), params.size());
      for (size_t p = 0; p < params.size(); ++p) {
        const GoldenParam& wp = params[p];
        SCOPED_TRACE("parameter " + std::to_string(p + 1));
        // The name is compared only where the golden has one; the table may name a parameter that
        // the library leaves unnamed.
        if (!wp.name.empty()) {
          EXPECT_EQ(U8(g.params[p].name), wp.name);
        }
        std::string interface_name;
        EXPECT_EQ(g.params[p].type, TypeOf(wp.type, &interface_name));
        EXPECT_EQ(U8(g.params[p].interface_name), interface_name);
        // Counted in the filtered list, so an [out,retval] parameter at the end does not take the
        // place of the last real one.
        const bool last = p + 1 == params.size();
        // The vararg mark outranks the flags, but only for the last parameter: of two parameters
        // on a vararg member, the first is still judged by its flags and the second is kVariable.
        // Flags of `in,out,optional` give kInOut here and satisfy the optional check below as
        // well.
        const Passing passing = w.vararg && last                 ? Passing::kVariable
                                : wp.flags.starts_with("in,out") ? Passing::kInOut
                                                                 : Passing::kIn;
        EXPECT_EQ(g.params[p].passing, passing);
        EXPECT_EQ(g.params[p].optional, wp.flags.ends_with("optional"));
      }
    }
  }
}

TEST(TypeLibrary, HiddenAliasStandsForUploadWithTheEarlierIdentifier) {
  const auto& lib = KelvoTypeLibrary();
  const auto& alias = lib.aliases[0];
  EXPECT_EQ(alias.name, u"Upload___v0");
  EXPECT_EQ(alias.flags, static_cast<unsigned>(kTypeHidden));
  EXPECT_EQ(alias.target, u"_Upload");
  EXPECT_EQ(GuidToString(alias.guid), "{134502FA-7C84-4653-89D1-E98F6A815038}");
  // The first class answers to two identifiers, with the alias's second, so clients that ask for
  // the earlier interface are still served. The other classes have one each.
  auto ids = lib.InterfaceIds(lib.classes[0]);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1], alias.guid);
  for (size_t i = 1; i < lib.classes.size(); ++i)
    EXPECT_EQ(lib.InterfaceIds(lib.classes[i]).size(), 1u);
}

TEST(TypeLibrary, DispatchRunsFromTheLibrarysTables) {
  const auto& lib = KelvoTypeLibrary();
  // The order must be that of the library's classes, since the loop pairs the two by index.
  const DispatchRef objects[] = {
      std::make_shared<component::Upload>(fs::DefaultFileSystem()),
      std::make_shared<results::ClsFormItem>(), std::make_shared<results::ClsForm>(),
      std::make_shared<results::ClsFileItem>(), std::make_shared<results::ClsFile>()};
  for (size_t i = 0; i < lib.classes.size(); ++i) {
    // Compares addresses, not contents: an object must dispatch from the library's own table, and
    // an equal copy would fail.
    EXPECT_EQ(&objects[i]->Interface(), lib.classes[i].interface.info) << U8(lib.classes[i].name);
  }
  // A member reached by its table's dispatch identifier, as a compiled client binds.
  auto item = std::make_shared<results::ClsFileItem>();
  std::vector<Variant> args{Variant::Long(42)};
  // Put and get share one dispatch identifier, and the invoke kind alone selects between them. The
  // 42 must come back through the same number it was stored under.
  item->Invoke(0x68030003, kInvokePut, args);
  EXPECT_EQ(item->Invoke(0x68030003, kInvokeGet, {}).long_value(), 42);
}

}  // namespace
}  // namespace kelvo::server
