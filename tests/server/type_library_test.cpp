// The type library against the component's published tables: the library's attributes,
// the five classes and their dual interfaces member by member, the alias of the earlier
// Upload interface, and dispatch running from the very same tables.
#include "server/type_library.h"

#include <gtest/gtest.h>

#include <set>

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

using T = TypeCode;
constexpr unsigned kMethod = kInvokeMethod;
constexpr unsigned kGet = kInvokeGet;
constexpr unsigned kPut = kInvokePut;
constexpr Passing kIn = Passing::kIn;
constexpr Passing kInOut = Passing::kInOut;
constexpr Passing kVariable = Passing::kVariable;

struct Param {
  std::u16string_view name;
  TypeCode type;
  Passing passing;
  bool optional = false;
  std::u16string_view interface_name = {};
};

struct Member {
  std::u16string_view name;
  unsigned kind;
  DispId id;
  std::vector<Param> params;
  TypeCode result;
  bool hidden = false;
};

// A property put takes its new value in-out.
Member Put(std::u16string_view name, DispId id, TypeCode type) {
  return {name, kPut, id, {{u"vNewValue", type, kInOut}}, T::kVoid};
}
Member Get(std::u16string_view name, DispId id, TypeCode type) {
  return {name, kGet, id, {}, type};
}

const std::vector<Member> kUploadMembers = {
    {u"OnStartPage",
     kMethod,
     0x60030081,
     {{u"PassedScriptingContext", T::kInterface, kInOut, false, u"IScriptingContext"}},
     T::kVoid},
    {u"OnEndPage", kMethod, 0x60030082, {}, T::kVoid},
    {u"Upload", kMethod, 0x60030083, {}, T::kInteger},
    {u"FileExtensionList",
     kMethod,
     0x60030086,
     {{u"ParamFileExtentionList", T::kVariant, kVariable}},
     T::kVoid},
    {u"DeleteFile", kMethod, 0x60030087, {{u"vsFilePathName", T::kText, kIn}}, T::kInteger},
    {u"DeleteDir", kMethod, 0x60030088, {{u"sDirPathName", T::kText, kIn}}, T::kInteger},
    Get(u"UserDiskQuota", 0x6803007e, T::kCurrency),
    Put(u"UserDiskQuota", 0x6803007e, T::kCurrency),
    Get(u"RejectEmptyExtension", 0x6803007d, T::kBoolean),
    Put(u"RemoveUploadedFilesOnError", 0x6803007c, T::kBoolean),
    Put(u"SaveFileWithPrefix", 0x6803007b, T::kText),
    Get(u"SaveFileWithPrefix", 0x6803007b, T::kText),
    Put(u"SaveFileWithSuffix", 0x6803007a, T::kText),
    Get(u"SaveFileWithSuffix", 0x6803007a, T::kText),
    Put(u"RejectEmptyExtension", 0x6803007d, T::kBoolean),
    Get(u"UpLoadPath", 0x68030078, T::kText),
    Put(u"UpLoadPath", 0x68030078, T::kText),
    Get(u"GetLastErrNum", 0x68030077, T::kLong),
    Get(u"GetLastErrSource", 0x68030076, T::kText),
    Get(u"GetLastErrDescription", 0x68030075, T::kText),
    Get(u"UploadedFileInfo", 0x68030074, T::kDispatch),
    Get(u"Form", 0x68030073, T::kDispatch),
    Get(u"UserDiskSpaceLeft", 0x68030072, T::kCurrency),
    Get(u"NumOfUploadedFiles", 0x68030071, T::kInteger),
    Put(u"BLOBSQL", 0x68030070, T::kText),
    Get(u"BLOBSQL", 0x68030070, T::kText),
    Put(u"ConnectionString", 0x6803006f, T::kText),
    Get(u"ConnectionString", 0x6803006f, T::kText),
    Put(u"BLOBFieldName", 0x6803006e, T::kText),
    Get(u"BLOBFieldName", 0x6803006e, T::kText),
    Put(u"LoadintoBLOBOnly", 0x6803006d, T::kBoolean),
    Get(u"LoadintoBLOBOnly", 0x6803006d, T::kBoolean),
    {u"SaveUploadedFilesAs",
     kMethod,
     0x60030090,
     {{u"ParamFileNameList", T::kVariant, kVariable}},
     T::kVariant},
    Get(u"UploadedFileName", 0x6803008a, T::kText),
    Get(u"UploadedFileLen", 0x68030089, T::kLong),
};

const std::vector<Member> kFormItemMembers = {
    Get(u"Name", 0x68030001, T::kText),
    Put(u"Name", 0x68030001, T::kText),
    Get(u"Value", 0, T::kText),
    Put(u"Value", 0, T::kText),
};

const std::vector<Member> kFileItemMembers = {
    Get(u"CliPath", 0x68030005, T::kText),  Put(u"CliPath", 0x68030005, T::kText),
    Get(u"FileName", 0, T::kText),          Put(u"FileName", 0, T::kText),
    Get(u"FormName", 0x68030004, T::kText), Put(u"FormName", 0x68030004, T::kText),
    Get(u"FileLen", 0x68030003, T::kLong),  Put(u"FileLen", 0x68030003, T::kLong),
};

std::vector<Member> CollectionMembers(std::u16string_view item_interface) {
  return {
      {u"Add",
       kMethod,
       0x60030004,
       {{u"item", T::kInterface, kInOut, false, item_interface}, {u"key", T::kText, kInOut, true}},
       T::kVoid},
      {u"Remove", kMethod, 0x60030005, {{u"Index", T::kVariant, kIn}}, T::kVoid},
      Get(u"Count", 0x68030003, T::kLong),
      {u"item", kGet, 0, {{u"Index", T::kVariant, kIn}}, T::kDispatch},
      {u"NewEnum", kMethod, -4, {}, T::kUnknown, true},
  };
}

struct ClassCase {
  std::u16string_view name{};
  std::u16string_view interface_name{};
  std::uint16_t major{};
  std::uint16_t minor{};
  std::u16string_view description{};  // on the class and on its interface
  std::vector<Member> members{};
  const char* clsid = "";
  const char* iid = "";
};

const std::vector<ClassCase>& Classes() {
  static const std::vector<ClassCase> cases = {
      {.name = u"Upload",
       .interface_name = u"_Upload",
       .major = 1,
       .minor = 1,
       .description = {},
       .members = kUploadMembers,
       .clsid = "{BEE8CF1C-A7B5-4D14-BD02-74361A9864CE}",
       .iid = "{7AD204AA-8132-49AB-8B4A-18C759781ABD}"},
      {.name = u"clsFormItem",
       .interface_name = u"_clsFormItem",
       .major = 1,
       .minor = 0,
       .description = {},
       .members = kFormItemMembers,
       .clsid = "{CF569A8C-5A18-4564-85D3-E7A2E1EA98F2}",
       .iid = "{62ECA581-8EB4-4A07-9AD8-62DD38D27227}"},
      {.name = u"clsForm",
       .interface_name = u"_clsForm",
       .major = 1,
       .minor = 0,
       .description = {},
       .members = CollectionMembers(u"_clsFormItem"),
       .clsid = "{7C576873-BA7C-4BDB-9140-7E89C2110EC6}",
       .iid = "{9ADCA646-9188-4B1A-9015-D674B3962329}"},
      {.name = u"clsFileItem",
       .interface_name = u"_clsFileItem",
       .major = 1,
       .minor = 0,
       .description = u"Attributes of uploaded files",
       .members = kFileItemMembers,
       .clsid = "{D6223A51-E4AE-45F5-BD58-3D933E2E944B}",
       .iid = "{D37C4302-B610-4ECA-95E3-1A41433DB341}"},
      {.name = u"clsFile",
       .interface_name = u"_clsFile",
       .major = 1,
       .minor = 0,
       .description = {},
       .members = CollectionMembers(u"_clsFileItem"),
       .clsid = "{438EC468-3565-4BDD-B2A3-7B369507E903}",
       .iid = "{4E91BF8F-462C-48D5-8AAE-F606AD1969EA}"},
  };
  return cases;
}

std::string U8(std::u16string_view t) { return ToUtf8(t); }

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
  std::set<std::string> ids{GuidToString(lib.libid)};
  for (size_t i = 0; i < lib.classes.size(); ++i) {
    const auto& c = lib.classes[i];
    const auto& want = Classes()[i];
    EXPECT_EQ(GuidToString(c.clsid), want.clsid) << U8(c.name);
    EXPECT_EQ(GuidToString(c.interface.iid), want.iid) << U8(c.name);
    ids.insert(GuidToString(c.clsid));
    ids.insert(GuidToString(c.interface.iid));
  }
  ids.insert(GuidToString(lib.aliases[0].guid));
  EXPECT_EQ(ids.size(), 12u) << "library, five classes, five interfaces, the earlier interface";
}

TEST(TypeLibrary, ClassesAreCreatableOnlyAndNameTheirDefaultInterface) {
  const auto& lib = KelvoTypeLibrary();
  for (size_t i = 0; i < Classes().size(); ++i) {
    const auto& want = Classes()[i];
    const auto& c = lib.classes[i];
    SCOPED_TRACE(U8(want.name));
    EXPECT_EQ(c.name, want.name);
    EXPECT_EQ(c.flags, static_cast<unsigned>(kTypeCanCreate));
    EXPECT_EQ(c.help_string, want.description);
    EXPECT_EQ(lib.ProgId(c), u"Kelvo." + std::u16string(want.name));
    ASSERT_NE(c.interface.info, nullptr);
    EXPECT_EQ(c.interface.info->name, want.interface_name);
  }
}

TEST(TypeLibrary, InterfacesAreHiddenDualNonExtensibleAutomationInterfaces) {
  for (size_t i = 0; i < Classes().size(); ++i) {
    const auto& want = Classes()[i];
    const auto& entry = KelvoTypeLibrary().classes[i].interface;
    SCOPED_TRACE(U8(want.interface_name));
    EXPECT_EQ(entry.flags, static_cast<unsigned>(kTypeHidden | kTypeDual | kTypeNonExtensible |
                                                 kTypeOleAutomation));
    EXPECT_EQ(entry.base, u"IDispatch");
    EXPECT_EQ(entry.info->major, want.major);
    EXPECT_EQ(entry.info->minor, want.minor);
    EXPECT_EQ(entry.info->help_string, want.description);
  }
}

TEST(TypeLibrary, MembersInInterfaceOrder) {
  for (size_t c = 0; c < Classes().size(); ++c) {
    const auto& want = Classes()[c];
    const auto& got = KelvoTypeLibrary().classes[c].interface.info->members;
    ASSERT_EQ(got.size(), want.members.size()) << U8(want.interface_name);
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& w = want.members[i];
      const auto& g = got[i];
      SCOPED_TRACE(U8(want.interface_name) + " #" + std::to_string(i + 1) + " " + U8(w.name));
      EXPECT_EQ(g.name, w.name);
      EXPECT_EQ(g.kind, w.kind);
      EXPECT_EQ(g.id, w.id);
      EXPECT_EQ(g.result, w.result);
      EXPECT_EQ(g.hidden, w.hidden);
      ASSERT_EQ(g.params.size(), w.params.size());
      for (size_t p = 0; p < g.params.size(); ++p) {
        EXPECT_EQ(g.params[p].name, w.params[p].name);
        EXPECT_EQ(g.params[p].type, w.params[p].type);
        EXPECT_EQ(g.params[p].passing, w.params[p].passing);
        EXPECT_EQ(g.params[p].optional, w.params[p].optional);
        EXPECT_EQ(g.params[p].interface_name, w.params[p].interface_name);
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
  auto ids = lib.InterfaceIds(lib.classes[0]);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1], alias.guid);
  for (size_t i = 1; i < lib.classes.size(); ++i)
    EXPECT_EQ(lib.InterfaceIds(lib.classes[i]).size(), 1u);
}

TEST(TypeLibrary, DispatchRunsFromTheLibrarysTables) {
  const auto& lib = KelvoTypeLibrary();
  const DispatchRef objects[] = {
      std::make_shared<component::Upload>(fs::DefaultFileSystem()),
      std::make_shared<results::ClsFormItem>(), std::make_shared<results::ClsForm>(),
      std::make_shared<results::ClsFileItem>(), std::make_shared<results::ClsFile>()};
  for (size_t i = 0; i < lib.classes.size(); ++i) {
    EXPECT_EQ(&objects[i]->Interface(), lib.classes[i].interface.info) << U8(lib.classes[i].name);
  }
  // A member reached by its table's dispatch identifier, as a compiled client binds.
  auto item = std::make_shared<results::ClsFileItem>();
  std::vector<Variant> args{Variant::Long(42)};
  item->Invoke(0x68030003, kInvokePut, args);
  EXPECT_EQ(item->Invoke(0x68030003, kInvokeGet, {}).long_value(), 42);
}

}  // namespace
}  // namespace kelvo::server
