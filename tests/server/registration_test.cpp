// Self-registration through the registry file: what DllRegisterServer records, creation by
// each programmatic identifier from a separate host that knows only the registry, and
// unregistration taking away exactly what was recorded.
#include "server/registration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/automation/guid_text.h"
#include "platform/registry/registry_file.h"
#include "server/type_library.h"
#include "support/run_process.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using registry::RegistryFile;
using registry::RegistryKey;
using server::KelvoTypeLibrary;
using testing::RunKelvo;

// The trailing separator is part of the text, so key paths are appended to it directly.
constexpr char kRoot[] = "HKEY_CLASSES_ROOT\\";
constexpr char kLibId[] = "{F567BB40-8621-4E66-8007-1078AEE14E96}";
// The system's marshaler that works from a type library; each registered interface must name it as
// its proxy and stub class.
constexpr char kMarshaler[] = "{00020424-0000-0000-C000-000000000046}";

// Gives each test a directory of its own, named after the process and the test, with a registry
// path and a private copy of the server library. The tool runs as a separate process, and the
// registry file is how its work is seen here.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("kelvo_registration_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run with the same process id would otherwise appear as registered
    // entries.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Just the path is set. The file does not exist until something writes it, and two tests check
    // that nothing did.
    registry_ = (dir_ / "registry.json").string();
    // A copy of the server library of its own, so that the registry alone says which
    // file serves the classes.
    fs::create_directories(dir_ / "server");
    library_ = (dir_ / "server" / "libkelvo.so").string();
    fs::copy_file(KELVO_BUILT_LIBRARY, library_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file is read anew on each call, so what a child process has just written is seen.
  RegistryKey Tree() const { return RegistryFile(registry_).Read(); }
  // The key is given without the root. An empty name stands for the key's default value, and a
  // missing key or value gives an empty optional, which compares unequal to any expected text.
  std::optional<std::string> Value(const std::string& key, const std::string& name = {}) const {
    return Tree().Value(kRoot + key, name);
  }

  // Entries of other servers in the same groups, and one under Upload's own class key.
  void SeedForeignEntries() const {
    RegistryFile(registry_).Update([](RegistryKey& root) {
      const std::string other = "{0B1A2C3D-0000-4000-8000-000000000001}";
      root.SetValue(std::string(kRoot) + "CLSID\\" + other + "\\InprocServer32", "",
                    "/opt/other.so");
      root.SetValue(std::string(kRoot) + "Other.Thing\\CLSID", "", other);
      root.SetValue(std::string(kRoot) + "Interface\\" + other, "", "_Thing");
      root.SetValue(std::string(kRoot) + "TypeLib\\" + other + "\\1.0\\0\\win32", "",
                    "/opt/other.so");
      // Another version under the library's own identifier: unregistration has to remove 6.1
      // without taking the whole identifier key.
      root.SetValue(std::string(kRoot) + "TypeLib\\" + std::string(kLibId) + "\\5.0\\0\\win32", "",
                    "/opt/kelvo-5.so");
      // This subkey sits inside the class key that registration fills, so unregistration cannot
      // simply delete that key with all it contains.
      root.SetValue(std::string(kRoot) +
                        "CLSID\\{BEE8CF1C-A7B5-4D14-BD02-74361A9864CE}\\Implemented Categories\\"
                        "{40FC6ED5-2438-11CF-A3DB-080036F12502}",
                    "", "");
      // An entry outside the classes root shows that the rest of the file survives being
      // rewritten.
      root.SetValue("HKEY_CURRENT_USER\\Software\\Other", "Setting", "1");
    });
  }

  fs::path dir_;
  std::string registry_;
  std::string library_;
};

// Checks the recorded values against the type library the server is built from, so a class added
// there is covered without a change here. The next test compares the whole registry with literal
// texts instead.
TEST_F(RegistrationTest, RecordsTheFourGroupsInTheStandardLayout) {
  auto r = RunKelvo(registry_, "regsvr " + testing::Quote(library_));
  ASSERT_EQ(r.status, 0) << r.output;
  const auto& lib = KelvoTypeLibrary();
  for (const auto& c : lib.classes) {
    const std::string progid = ToUtf8(lib.ProgId(c));
    const std::string clsid = GuidToString(c.clsid);
    SCOPED_TRACE(progid);
    // 1. the class: in-process server, apartment model, programmatic identifier, library
    EXPECT_EQ(Value("CLSID\\" + clsid + "\\InprocServer32"), library_);
    EXPECT_EQ(Value("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Value("CLSID\\" + clsid + "\\ProgID"), progid);
    EXPECT_EQ(Value("CLSID\\" + clsid + "\\TypeLib"), kLibId);
    // 2. the programmatic identifier points back to the class
    EXPECT_EQ(Value(progid + "\\CLSID"), clsid);
    // 4. the interface, marshalled from the type library
    for (const auto& iid : lib.InterfaceIds(c)) {
      const std::string key = "Interface\\" + GuidToString(iid);
      EXPECT_EQ(Value(key), ToUtf8(c.interface.info->name));
      EXPECT_EQ(Value(key + "\\ProxyStubClsid32"), kMarshaler);
      EXPECT_EQ(Value(key + "\\TypeLib"), kLibId);
      EXPECT_EQ(Value(key + "\\TypeLib", "Version"), "6.1");
    }
  }
  // 3. the type library: version 6.1, locale 0, 32-bit Windows, this file
  EXPECT_EQ(Value(std::string("TypeLib\\") + kLibId + "\\6.1\\0\\win32"), library_);
  EXPECT_EQ(Value(std::string("TypeLib\\") + kLibId + "\\6.1"), ToUtf8(lib.help_string));
  // Both identifiers of the Upload interface.
  EXPECT_TRUE(Value("Interface\\{7AD204AA-8132-49AB-8B4A-18C759781ABD}"));
  // The earlier identifier carries the current interface name, not a name of its own.
  EXPECT_EQ(Value("Interface\\{134502FA-7C84-4653-89D1-E98F6A815038}"), "_Upload");
}

// Every key and value, written out here from the published identifiers and the standard
// layout rather than from the code that registers, and nothing else.
TEST_F(RegistrationTest, RegistrationIsExactlyTheStandardLayout) {
  // The status is asserted first, since comparing the tree after a failed run would bury the cause
  // under a long list of differences.
  ASSERT_EQ(RunKelvo(registry_, "regsvr -s " + testing::Quote(library_)).status, 0);
  struct Class {
    const char* progid = "";
    const char* clsid = "";
  };
  const Class classes[] = {
      {.progid = "Kelvo.Upload", .clsid = "{BEE8CF1C-A7B5-4D14-BD02-74361A9864CE}"},
      {.progid = "Kelvo.clsFormItem", .clsid = "{CF569A8C-5A18-4564-85D3-E7A2E1EA98F2}"},
      {.progid = "Kelvo.clsForm", .clsid = "{7C576873-BA7C-4BDB-9140-7E89C2110EC6}"},
      {.progid = "Kelvo.clsFileItem", .clsid = "{D6223A51-E4AE-45F5-BD58-3D933E2E944B}"},
      {.progid = "Kelvo.clsFile", .clsid = "{438EC468-3565-4BDD-B2A3-7B369507E903}"},
  };
  struct Interface {
    const char* iid = "";
    const char* name = "";
  };
  // Six rows for five classes, because _Upload is registered under two identifiers.
  const Interface interfaces[] = {
      {.iid = "{7AD204AA-8132-49AB-8B4A-18C759781ABD}", .name = "_Upload"},
      {.iid = "{134502FA-7C84-4653-89D1-E98F6A815038}", .name = "_Upload"},
      {.iid = "{62ECA581-8EB4-4A07-9AD8-62DD38D27227}", .name = "_clsFormItem"},
      {.iid = "{9ADCA646-9188-4B1A-9015-D674B3962329}", .name = "_clsForm"},
      {.iid = "{D37C4302-B610-4ECA-95E3-1A41433DB341}", .name = "_clsFileItem"},
      {.iid = "{4E91BF8F-462C-48D5-8AAE-F606AD1969EA}", .name = "_clsFile"},
  };
  const std::string root = kRoot;
  // The expected registry is built with the same SetValue that the file code offers and compared
  // as a whole, so an extra key or value fails the test as surely as a missing one.
  RegistryKey expected;
  for (const Class& c : classes) {
    const std::string key = root + "CLSID\\" + c.clsid;
    // The programmatic identifier is recorded in three places: as the default value of the class
    // key, under its ProgID subkey, and as a key of its own that leads back to the class.
    expected.SetValue(key, "", c.progid);
    expected.SetValue(key + "\\InprocServer32", "", library_);
    expected.SetValue(key + "\\InprocServer32", "ThreadingModel", "Apartment");
    expected.SetValue(key + "\\ProgID", "", c.progid);
    expected.SetValue(key + "\\TypeLib", "", kLibId);
    expected.SetValue(key + "\\VERSION", "", "6.1");
    expected.SetValue(root + c.progid, "", c.progid);
    expected.SetValue(root + c.progid + "\\CLSID", "", c.clsid);
  }
  for (const Interface& i : interfaces) {
    const std::string key = root + "Interface\\" + i.iid;
    expected.SetValue(key, "", i.name);
    expected.SetValue(key + "\\ProxyStubClsid", "", kMarshaler);
    expected.SetValue(key + "\\ProxyStubClsid32", "", kMarshaler);
    expected.SetValue(key + "\\TypeLib", "", kLibId);
    expected.SetValue(key + "\\TypeLib", "Version", "6.1");
  }
  const std::string lib = root + "TypeLib\\" + kLibId + "\\6.1";
  expected.SetValue(
      lib, "", "Kelvo Upload: receives files and form fields that a browser uploads to a page");
  expected.SetValue(lib + "\\0\\win32", "", library_);
  expected.SetValue(lib + "\\FLAGS", "", "0");
  // The help directory is the one that holds the library, here the "server" directory made in
  // SetUp.
  expected.SetValue(lib + "\\HELPDIR", "", fs::path(library_).parent_path().string());
  EXPECT_EQ(Tree(), expected);
}

// Follows one registry through three states: before registration no class can be created,
// afterwards each can, and once the library file is removed creation fails again. --registry-only
// keeps the tool from falling back to the built library, which would hide the first and last
// state.
TEST_F(RegistrationTest, EachClassIsCreatedFromTheRegisteredLibraryOnly) {
  const auto& lib = KelvoTypeLibrary();
  struct Case {
    const char* progid = "";
    const char* interface_name = "";
    const char* initial = "";  // one property as the new object reports it
  };
  const Case cases[] = {
      {.progid = "Kelvo.Upload", .interface_name = "_Upload", .initial = "\"UserDiskQuota\": -1"},
      {.progid = "Kelvo.clsFormItem",
       .interface_name = "_clsFormItem",
       .initial = "\"Value\": \"\""},
      {.progid = "Kelvo.clsForm", .interface_name = "_clsForm", .initial = "\"Count\": 0"},
      {.progid = "Kelvo.clsFileItem",
       .interface_name = "_clsFileItem",
       .initial = "\"FileLen\": -1"},
      {.progid = "Kelvo.clsFile", .interface_name = "_clsFile", .initial = "\"Count\": 0"},
  };
  // Ties the table to the type library, so that a class added there without a row here is noticed.
  ASSERT_EQ(std::size(cases), lib.classes.size());

  // The registry file does not exist yet, so this also covers a host that finds no registry at
  // all. Creation ends with status 4 and the run-time error 429.
  for (const auto& c : cases) {
    auto before = RunKelvo(registry_, std::string("create --registry-only ") + c.progid);
    EXPECT_EQ(before.status, 4) << c.progid << " is created before registration";
    EXPECT_NE(before.output.find("error 429"), std::string::npos) << before.output;
  }
  ASSERT_EQ(RunKelvo(registry_, "regsvr " + testing::Quote(library_)).status, 0);
  for (const auto& c : cases) {
    auto r = RunKelvo(registry_, std::string("create --registry-only ") + c.progid);
    ASSERT_EQ(r.status, 0) << c.progid << ": " << r.output;
    // The tool's output is searched as text, so the spacing around the colon is part of what is
    // expected.
    EXPECT_NE(r.output.find(std::string("\"interface\": \"") + c.interface_name + "\""),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(c.initial), std::string::npos) << r.output;
  }
  // The registry still names the copy: without it, no class can be made.
  fs::remove(library_);
  auto gone = RunKelvo(registry_, "create --registry-only Kelvo.Upload");
  EXPECT_EQ(gone.status, 4) << gone.output;
}

TEST_F(RegistrationTest, ProgrammaticIdentifiersAreFoundWithoutRegardToCase) {
  ASSERT_EQ(RunKelvo(registry_, "regsvr -s " + testing::Quote(library_)).status, 0);
  // The key was recorded as Kelvo.Upload, so finding it in capitals depends on the lookup ignoring
  // case.
  auto r = RunKelvo(registry_, "create --registry-only KELVO.UPLOAD");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(RegistrationTest, UnregistrationLeavesTheRegistryAsItWas) {
  SeedForeignEntries();
  // The snapshot is taken after seeding, so the foreign entries are part of what has to remain.
  const RegistryKey before = Tree();
  ASSERT_EQ(RunKelvo(registry_, "regsvr " + testing::Quote(library_)).status, 0);
  // If registration had written nothing, the comparison after unregistration would pass without
  // proving anything.
  EXPECT_NE(Tree(), before);
  auto r = RunKelvo(registry_, "regsvr -u " + testing::Quote(library_));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Tree(), before) << registry::ToJson(Tree());
  // Once more changes nothing.
  ASSERT_EQ(RunKelvo(registry_, "regsvr -u -s " + testing::Quote(library_)).status, 0);
  EXPECT_EQ(Tree(), before);
}

TEST_F(RegistrationTest, UnregistrationOfAnEmptyRegistryLeavesItEmpty) {
  ASSERT_EQ(RunKelvo(registry_, "regsvr -s " + testing::Quote(library_)).status, 0);
  ASSERT_EQ(RunKelvo(registry_, "regsvr -u -s " + testing::Quote(library_)).status, 0);
  // Not even an empty group key such as CLSID or Interface may stay behind, although registration
  // had to create them.
  EXPECT_TRUE(Tree().empty()) << registry::ToJson(Tree());
}

// A file that cannot be parsed must not be taken for an empty registry, because writing the new
// entries would then destroy what it held.
TEST_F(RegistrationTest, AnUnreadableRegistryIsReportedAndLeftAlone) {
  std::ofstream(registry_) << "{ not json";
  auto r = RunKelvo(registry_, "regsvr " + testing::Quote(library_));
  EXPECT_EQ(r.status, 5) << r.output;
  EXPECT_NE(r.output.find("0x80040201"), std::string::npos) << r.output;
  // The file is compared as raw text, since reading it as a registry is what fails.
  std::ifstream in(registry_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{ not json");
}

// Status 3 covers both ways a file can fail to be a server: it cannot be loaded at all, or it
// loads but lacks an entry point, which the message then names.
TEST_F(RegistrationTest, RegsvrReportsALibraryThatIsNoServer) {
  const std::string not_a_library = (dir_ / "plain.txt").string();
  std::ofstream(not_a_library) << "text";
  EXPECT_EQ(RunKelvo(registry_, "regsvr " + testing::Quote(not_a_library)).status, 3);
  // A real library without the entry points.
  auto r =
      RunKelvo(registry_, "regsvr " + testing::Quote(fs::path(KELVO_BUILT_LIBRARY).parent_path() /
                                                     "libkelvo_platform.so"));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("DllGetClassObject"), std::string::npos) << r.output;
  // Neither attempt may get as far as creating the registry file.
  EXPECT_FALSE(fs::exists(registry_));
}

// Without --registry-only the tool may use the built library, so a class can be created before
// anything has been registered.
TEST_F(RegistrationTest, HostsFallBackToTheBuiltLibraryWhenTheRegistryDoesNotKnowTheClass) {
  auto r = RunKelvo(registry_, "create Kelvo.clsFileItem");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\"FileLen\": -1"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(registry_)) << "creating an object writes nothing";
}

}  // namespace
}  // namespace kelvo
