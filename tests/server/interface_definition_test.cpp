// The interface-definition text of the type library: an interface compiler builds a type
// library from it, and it states every member in interface order with its attributes.
#include "server/interface_definition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/automation/guid_text.h"
#include "support/run_process.h"

namespace kelvo::server {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::RunCommand;

// The compiler is looked up on the PATH and run by this bare name.
constexpr char kCompiler[] = "i686-w64-mingw32-widl";

// The text as `kelvo typelib` prints it: every check below reads what the tool gives a
// user, against an interface compiler or the entries written out here.
std::string Definition() {
  static const std::string text = [] {
    auto r = RunCommand(Quote(KELVO_TOOL) + " typelib");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  }();
  return text;
}

TEST(InterfaceDefinition, TheToolWritesTheSameTextToAFile) {
  // The process id in the name keeps test processes that run at the same time from writing to one
  // file.
  const fs::path file =
      fs::path(::testing::TempDir()) / ("kelvo_typelib_" + std::to_string(getpid()) + ".idl");
  auto r = RunCommand(Quote(KELVO_TOOL) + " typelib --out " + Quote(file.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  // With --out the text goes to the file and nothing is printed.
  EXPECT_EQ(r.output, "");
  // Binary mode keeps line ends as they are, so the comparison with the printed text is byte for
  // byte.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Definition());
  // Two empty texts would also compare equal; finding the library statement rules that out.
  EXPECT_NE(Definition().find("library Kelvo"), std::string::npos);
  fs::remove(file);
}

TEST(InterfaceDefinition, AnInterfaceCompilerBuildsATypeLibraryFromIt) {
  // A missing compiler fails the test rather than skipping it, and FAIL leaves the test at once,
  // before any directory is made.
  if (RunCommand(std::string("command -v ") + kCompiler).status != 0) {
    FAIL() << kCompiler << " is missing: run scripts/install-deps.sh";
  }
  const fs::path dir = fs::path(::testing::TempDir()) / ("kelvo_idl_" + std::to_string(getpid()));
  // A directory left by an earlier process with the same id would mix its files into this build.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the compiler reads it.
  std::ofstream(dir / "Kelvo.idl") << Definition();
  // This compiler takes interface types from imported definitions only, not from
  // imported type libraries as the platform's compiler does: the check adds the scripting
  // context's definition in front.
  std::ofstream(dir / "check.idl") << "import \"scripting_context.idl\";\n#include \"Kelvo.idl\"\n";

  // The platform's own definitions come from this source directory. With --nostdinc the compiler's
  // default include directories are not searched, so the result does not depend on what is
  // installed with it.
  const std::string stand_ins = std::string(KELVO_SOURCE_DIR) + "/tests/server/platform_idl";
  // -t asks for a type library and -L names the directory where imported type libraries are looked
  // up. The text ends in "-o ", so each use appends the output path and then the input path.
  const std::string compile = std::string(kCompiler) + " --nostdinc --win32 -t -I " +
                              Quote(stand_ins) + " -I " + Quote(dir.string()) + " -L " +
                              Quote(dir.string()) + " -o ";
  // The definition imports stdole2.tlb and asp.tlb, so both have to be in the -L directory before
  // Kelvo.idl is compiled. Without them a failure would say nothing about the text under test.
  for (const char* lib : {"stdole2", "asp"}) {
    auto r = RunCommand(compile + Quote((dir / (std::string(lib) + ".tlb")).string()) + " " +
                        Quote(stand_ins + "/" + lib + ".idl"));
    ASSERT_EQ(r.status, 0) << lib << ": " << r.output;
  }
  auto r = RunCommand(compile + Quote((dir / "Kelvo.tlb").string()) + " " +
                      Quote((dir / "check.idl").string()));
  EXPECT_EQ(r.status, 0) << r.output;
  // The compiler can exit with 0 and still print warnings, so the output is checked apart from the
  // status.
  EXPECT_EQ(r.output, "") << "no warnings";
  ASSERT_TRUE(fs::exists(dir / "Kelvo.tlb"));
  std::ifstream tlb(dir / "Kelvo.tlb", std::ios::binary);
  // The array has no room for a terminator, hence the explicit length of 4 below. It starts
  // zeroed, so a file shorter than four bytes compares unequal.
  char magic[4] = {};
  tlb.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "MSFT") << "a type library";
  fs::remove_all(dir);
}

// Each entry is searched in the whole text, so this test checks wording and layout down to the
// spaces, but not order.
TEST(InterfaceDefinition, StatesTheLibraryAndEveryEntry) {
  const std::string idl = Definition();
  const auto& lib = KelvoTypeLibrary();
  const std::string expected[] = {
      "uuid(F567BB40-8621-4E66-8007-1078AEE14E96),\n  version(6.1),\n  lcid(0),",
      "library Kelvo\n",
      "importlib(\"stdole2.tlb\");",
      "importlib(\"asp.tlb\");",
      "uuid(7AD204AA-8132-49AB-8B4A-18C759781ABD),\n      version(1.1),\n      hidden,\n      "
      "dual,\n"
      "      nonextensible,\n      oleautomation\n    ]\n    interface _Upload : IDispatch {",
      "coclass Upload {\n        [default] interface _Upload;\n    };",
      "typedef [uuid(134502FA-7C84-4653-89D1-E98F6A815038), public, hidden]\n    _Upload "
      "Upload___v0;",
      "uuid(D6223A51-E4AE-45F5-BD58-3D933E2E944B),\n      helpstring(\"Attributes of uploaded "
      "files\")\n"
      "    ]\n    coclass clsFileItem",
      "version(1.0),\n      helpstring(\"Attributes of uploaded files\"),\n      hidden,",
  };
  for (const auto& text : expected) EXPECT_NE(idl.find(text), std::string::npos) << text;
  // No class may be marked as one that scripts cannot create, since each has a programmatic
  // identifier of its own.
  EXPECT_EQ(idl.find("noncreatable"), std::string::npos);
  EXPECT_EQ(lib.classes.size(), 5u);
}

TEST(InterfaceDefinition, MembersAppearInInterfaceOrderWithTheirAttributes) {
  const std::string idl = Definition();
  // The members are a selection: those not listed are neither required nor rejected, but the
  // listed ones must follow one another in this order.
  struct Case {
    const char* interface_name = "";
    std::vector<std::string> members{};  // in order
  };
  const Case cases[] = {
      {.interface_name = "_Upload",
       .members =
           {"[id(0x60030081)]\n        HRESULT OnStartPage([in, out] IScriptingContext** "
            "PassedScriptingContext);",
            "[id(0x60030082)]\n        HRESULT OnEndPage();",
            "[id(0x60030083)]\n        HRESULT Upload([out, retval] short* retVal);",
            "[id(0x60030086), vararg]\n        HRESULT FileExtensionList([in, out] "
            "SAFEARRAY(VARIANT)* "
            "ParamFileExtentionList);",
            "[id(0x60030087)]\n        HRESULT DeleteFile([in] BSTR vsFilePathName, [out, retval] "
            "short* retVal);",
            "[id(0x6803007e), propget]\n        HRESULT UserDiskQuota([out, retval] CURRENCY* "
            "retVal);",
            "[id(0x6803007e), propput]\n        HRESULT UserDiskQuota([in, out] CURRENCY* "
            "vNewValue);",
            "[id(0x6803007c), propput]\n        HRESULT RemoveUploadedFilesOnError([in, out] "
            "VARIANT_BOOL* vNewValue);",
            "[id(0x68030077), propget]\n        HRESULT GetLastErrNum([out, retval] long* retVal);",
            "[id(0x68030074), propget]\n        HRESULT UploadedFileInfo([out, retval] IDispatch** "
            "retVal);",
            "[id(0x60030090), vararg]\n        HRESULT SaveUploadedFilesAs([in, out] "
            "SAFEARRAY(VARIANT)* "
            "ParamFileNameList, [out, retval] VARIANT* retVal);",
            "[id(0x68030089), propget]\n        HRESULT UploadedFileLen([out, retval] long* "
            "retVal);"}},
      {.interface_name = "_clsForm",
       .members =
           {"[id(0x60030004)]\n        HRESULT Add([in, out] _clsFormItem** item, [in, out, "
            "optional] "
            "BSTR* key);",
            "[id(0x60030005)]\n        HRESULT Remove([in] VARIANT Index);",
            "[id(0x68030003), propget]\n        HRESULT Count([out, retval] long* retVal);",
            "[id(0x00000000), propget]\n        HRESULT item([in] VARIANT Index, [out, retval] "
            "IDispatch** retVal);",
            "[id(0xfffffffc), hidden]\n        HRESULT NewEnum([out, retval] IUnknown** retVal);"}},
      {.interface_name = "_clsFileItem",
       .members =
           {"[id(0x68030005), propget]\n        HRESULT CliPath([out, retval] BSTR* retVal);",
            "[id(0x00000000), propput]\n        HRESULT FileName([in, out] BSTR* vNewValue);",
            "[id(0x68030003), propput]\n        HRESULT FileLen([in, out] long* vNewValue);"}},
  };
  for (const auto& c : cases) {
    // The heading is matched up to its brace, so that _clsForm does not stop at the longer name
    // _clsFormItem.
    size_t at = idl.find(std::string("interface ") + c.interface_name + " : IDispatch {");
    ASSERT_NE(at, std::string::npos) << c.interface_name;
    // The first "};" after the heading closes the interface. Without this bound, a member missing
    // here could be found in a later interface, such as Count, which more than one collection has.
    const size_t end = idl.find("};", at);
    for (const auto& m : c.members) {
      // A missing member gives npos, the largest size_t, which fails the comparison with end just
      // as a match past the interface does.
      size_t found = idl.find(m, at);
      EXPECT_LT(found, end) << c.interface_name << ": " << m;
      // The search moves on only after a match, so one missing member does not make the following
      // ones fail too. For UserDiskQuota this means that the propget entry has to come before the
      // propput entry with the same id.
      if (found < end) at = found;
    }
  }
}

}  // namespace
}  // namespace kelvo::server
