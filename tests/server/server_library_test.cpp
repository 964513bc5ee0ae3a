// The server library as a host loads it: exactly four exported entry points, a class object
// for each of the five classes, the platform's statuses for anything else, and the unload
// answer following the live objects and the locks.
#include "platform/automation/server_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "component/status.h"
#include "platform/automation/class_factory.h"
#include "platform/automation/failure.h"
#include "server/type_library.h"
#include "support/page.h"
#include "support/run_process.h"

namespace kelvo {
namespace {

using server::KelvoTypeLibrary;

// Loads the library on the first call and keeps it until the process ends. The tests in this file
// therefore share one server with one count of objects and locks, and whatever a test leaves alive
// shows up in the next.
const ServerLibrary& Built() {
  static std::shared_ptr<const ServerLibrary> library = [] {
    std::string error;
    auto lib = ServerLibrary::Load(KELVO_BUILT_LIBRARY, &error);
    EXPECT_TRUE(lib) << error;
    return lib;
  }();
  return *library;
}

// The library's own DllGetClassObject, called as a host calls it.
DllGetClassObjectFn BuiltGetClassObject() {
  Built();  // loaded once, never unloaded
  // RTLD_NOLOAD gives a handle only when the library is already loaded, which is why Built() comes
  // first. The handle adds a reference that dlclose gives back; the function pointer stays valid
  // because Built() keeps the library.
  void* handle = dlopen(KELVO_BUILT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  auto fn = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  dlclose(handle);
  return fn;
}

TEST(ServerLibrary, ExportsTheFourEntryPointsAndNothingElse) {
  // nm lists the defined dynamic symbols with three words to a line: address, type and name. A
  // symbol exported by accident would be an extra entry in the set.
  auto nm = testing::RunCommand("nm -D --defined-only " + testing::Quote(KELVO_BUILT_LIBRARY));
  ASSERT_EQ(nm.status, 0) << nm.output;
  std::set<std::string> names;
  std::istringstream lines(nm.output);
  std::string address, type, name;
  while (lines >> address >> type >> name) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                          "DllRegisterServer", "DllUnregisterServer"}));
}

// Asks each class object for two objects, one through the dispatch interface and one through the
// class's own, and expects two separate objects rather than one shared instance.
TEST(ServerLibrary, EachClassObjectMakesANewObjectWithItsInitialValues) {
  struct Case {
    size_t class_index{};
    std::u16string_view interface_name{};
    std::u16string_view property{};
    std::int32_t initial{};  // read as a number
  };
  const Case cases[] = {
      {.class_index = 0, .interface_name = u"_Upload", .property = u"GetLastErrNum", .initial = 0},
      {.class_index = 1, .interface_name = u"_clsFormItem", .property = u"Name", .initial = 0},
      {.class_index = 2, .interface_name = u"_clsForm", .property = u"Count", .initial = 0},
      {.class_index = 3, .interface_name = u"_clsFileItem", .property = u"FileLen", .initial = -1},
      {.class_index = 4, .interface_name = u"_clsFile", .property = u"Count", .initial = 0},
  };
  for (const auto& c : cases) {
    const auto& entry = KelvoTypeLibrary().classes[c.class_index];
    SCOPED_TRACE(ToUtf8(entry.name));
    ClassFactoryRef factory;
    ASSERT_EQ(Built().GetClassObject(entry.clsid, &factory), hr::kOk);
    DispatchRef a, b;
    ASSERT_EQ(factory->CreateInstance(kIidDispatch, &a), hr::kOk);
    ASSERT_EQ(factory->CreateInstance(entry.interface.iid, &b), hr::kOk);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Interface().name, c.interface_name);
    Variant v = a->Get(c.property);
    // A text property has no number to compare, so it has to be empty and the row's initial goes
    // unused. This is the case for Name of _clsFormItem.
    if (v.IsText()) {
      EXPECT_EQ(v.text(), u"");
    } else {
      EXPECT_EQ(v.ToLong(), c.initial);
    }
  }
}

TEST(ServerLibrary, UploadAnswersToItsEarlierInterfaceToo) {
  const auto& lib = KelvoTypeLibrary();
  ClassFactoryRef factory;
  ASSERT_EQ(Built().GetClassObject(lib.classes[0].clsid, &factory), hr::kOk);
  DispatchRef object;
  EXPECT_EQ(factory->CreateInstance(lib.aliases[0].guid, &object), hr::kOk);
  EXPECT_TRUE(object);
  EXPECT_EQ(factory->CreateInstance(kIidUnknown, &object), hr::kOk);
  EXPECT_TRUE(object);
  // An interface of another class of the library is not Upload's.
  EXPECT_EQ(factory->CreateInstance(lib.classes[1].interface.iid, &object), hr::kNoInterface);
  EXPECT_FALSE(object);
}

TEST(ServerLibrary, RefusesOtherClassesAndInterfaces) {
  auto get = BuiltGetClassObject();
  ASSERT_NE(get, nullptr);
  const auto& lib = KelvoTypeLibrary();
  // A value other than null, so that the null checks below prove that the call wrote to it.
  void* object = reinterpret_cast<void*>(1);
  // The library's own identifier, an interface identifier and the dispatch interface are
  // no class identifiers.
  for (const Guid& not_a_class : {lib.libid, lib.classes[0].interface.iid, kIidDispatch}) {
    EXPECT_EQ(get(&not_a_class, &kIidClassFactory, &object), hr::kClassNotAvailable);
    EXPECT_EQ(object, nullptr);
  }
  // The class is known here, but its class object offers no dispatch interface, hence a different
  // status than for an unknown class.
  EXPECT_EQ(get(&lib.classes[0].clsid, &kIidDispatch, &object), hr::kNoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(get(&lib.classes[0].clsid, &kIidClassFactory, nullptr), hr::kPointer);
  ASSERT_EQ(get(&lib.classes[0].clsid, &kIidUnknown, &object), hr::kOk);
  ASSERT_NE(object, nullptr);
  // The raw entry point hands over a reference that no smart pointer holds. It has to be released
  // by hand, or the class object would leak.
  static_cast<ClassFactory*>(object)->Release();
}

// Checks before and after each test that nothing holds the server. The check in SetUp puts the
// blame on an earlier test, the one in TearDown on the test itself.
class UnloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Built().CanUnloadNow(), hr::kOk) << "an object outlived its test";
  }
  void TearDown() override { EXPECT_EQ(Built().CanUnloadNow(), hr::kOk); }

  DispatchRef Create(size_t class_index) {
    return CreateInstance(Built(), KelvoTypeLibrary().classes[class_index].clsid);
  }
};

TEST_F(UnloadTest, MayNotWhileAnObjectLivesAndMayAfterTheLastIsReleased) {
  for (size_t i = 0; i < KelvoTypeLibrary().classes.size(); ++i) {
    DispatchRef a = Create(i);
    DispatchRef b = Create(i);
    // kFalse is a success status that means no. Comparing with the exact value tells it from a
    // failure.
    EXPECT_EQ(Built().CanUnloadNow(), hr::kFalse);
    a.reset();
    EXPECT_EQ(Built().CanUnloadNow(), hr::kFalse) << "one object left";
    b.reset();
    EXPECT_EQ(Built().CanUnloadNow(), hr::kOk);
  }
}

TEST_F(UnloadTest, ObjectsHandedOutByAnObjectCountToo) {
  DispatchRef upload = Create(0);
  DispatchRef form = upload->Get(u"Form").ToObject();
  // A key that is not there gives a new empty item instead of an error, and that item counts as a
  // live object of the library.
  DispatchRef item = form->Get(u"item", {Variant(Text(u"missing"))}).ToObject();
  // With the upload and the form gone, the item alone holds the server.
  upload.reset();
  form.reset();
  EXPECT_EQ(Built().CanUnloadNow(), hr::kFalse) << "the empty item still lives";
  item.reset();
  EXPECT_EQ(Built().CanUnloadNow(), hr::kOk);
}

TEST_F(UnloadTest, ALockedClassObjectKeepsTheServer) {
  ClassFactoryRef factory;
  ASSERT_EQ(Built().GetClassObject(KelvoTypeLibrary().classes[2].clsid, &factory), hr::kOk);
  // A host that keeps a class object without locking it cannot rely on the library staying loaded.
  EXPECT_EQ(Built().CanUnloadNow(), hr::kOk) << "an unlocked class object does not hold it";
  ASSERT_EQ(factory->LockServer(true), hr::kOk);
  ASSERT_EQ(factory->LockServer(true), hr::kOk);
  factory.reset();
  EXPECT_EQ(Built().CanUnloadNow(), hr::kFalse) << "locked, though released";
  // The locks belong to the server and not to the class object that took them, so a newly fetched
  // one can undo them. Two locks were taken; the first unlock leaves one and the second leaves
  // none.
  ASSERT_EQ(Built().GetClassObject(KelvoTypeLibrary().classes[2].clsid, &factory), hr::kOk);
  factory->LockServer(false);
  EXPECT_EQ(Built().CanUnloadNow(), hr::kFalse) << "one lock left";
  factory->LockServer(false);
  EXPECT_EQ(Built().CanUnloadNow(), hr::kOk);
  factory->LockServer(false);  // an unlock without its lock
  // The count stops at zero. Had the stray unlock taken it to -1, this lock would bring it back to
  // 0 and the server would report that it may be unloaded.
  factory->LockServer(true);
  EXPECT_EQ(Built().CanUnloadNow(), hr::kFalse) << "the stray unlock did not cancel this lock";
  // Takes the last lock away again, as TearDown expects a server that nothing holds.
  factory->LockServer(false);
}

TEST(ServerLibrary, ObjectsOfTheLibraryWorkTogetherAcrossTheBoundary) {
  DispatchRef form = CreateInstance(Built(), KelvoTypeLibrary().classes[2].clsid);
  DispatchRef item = CreateInstance(Built(), KelvoTypeLibrary().classes[1].clsid);
  item->Put(u"Name", Variant(Text(u"f")));
  item->Put(u"Value", Variant(Text(u"v")));
  // Add takes its arguments by reference, so the item and the key need variables that live through
  // the call.
  Variant slot(item);
  Variant key(Text(u"f"));
  form->Call(u"Add", {Variant::Ref(&slot), Variant::Ref(&key)});
  EXPECT_EQ(form->Get(u"Count").ToLong(), 1);
  // The key was added as "f" and is asked for as "F": keys are found without regard to case, also
  // through the library's interface.
  EXPECT_EQ(form->Get(u"item", {Variant(Text(u"F"))}).ToObject()->Default().text(), u"v");
  // A failure raised inside the library reaches this host as the runtime's Failure.
  try {
    // The form holds one item, so position 7 is out of range. Unlike a missing key, a missing
    // position raises an error.
    form->Get(u"item", {Variant::Long(7)});
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), err::kSubscriptOutOfRange);
  }
}

TEST(ServerLibrary, AnUploadFromTheLibraryReadsTheHostsRequest) {
  DispatchRef upload = CreateInstance(Built(), KelvoTypeLibrary().classes[0].clsid);
  // A request body with a single form field and no file, in the encoding that the content type
  // announces.
  auto record =
      testing::MakeRecord(testing::Body({testing::Field("note", "hello")}), testing::kContentType);
  auto request = std::make_shared<host::Request>(record);
  auto context = std::make_shared<host::ScriptingContext>(request);
  upload->Put(u"LoadintoBLOBOnly", Variant::Boolean(true));  // nothing on disk
  // The page context has to be handed over before Upload is called, since it is what leads to the
  // request. The context and the request are objects of this host and not of the library.
  upload->Call(u"OnStartPage", {Variant(DispatchRef(context))});
  EXPECT_EQ(upload->Call(u"Upload").ToInteger(), component::kSuccess);
  DispatchRef form = upload->Get(u"Form").ToObject();
  EXPECT_EQ(form->Get(u"Count").ToLong(), 1);
  // The lookup by key gives the item, and the item's own default member gives the text, hence the
  // two Default calls.
  EXPECT_EQ(form->Default({Variant(Text(u"note"))}).ToObject()->Default().text(), u"hello");
  upload->Call(u"OnEndPage");
}

}  // namespace
}  // namespace kelvo
