// How a host makes its Upload objects: the class is found once per process, so a server
// that makes one object per request reads the registry for the first one only.
#include "page/object_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/automation/failure.h"
#include "platform/automation/guid_text.h"
#include "platform/registry/registry_class_resolver.h"
#include "platform/registry/registry_file.h"
#include "server/type_library.h"
#include "support/mapped_drives.h"

namespace kelvo {
namespace {

// KELVO_REGISTRY pointed elsewhere for the life of the object.
class RegistryOverride {
 public:
  explicit RegistryOverride(const std::string& path) {
    const char* old = std::getenv("KELVO_REGISTRY");
    old_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("KELVO_REGISTRY", path.c_str(), 1);
  }
  ~RegistryOverride() {
    if (old_) {
      setenv("KELVO_REGISTRY", old_->c_str(), 1);
    } else {
      unsetenv("KELVO_REGISTRY");
    }
  }
  RegistryOverride(const RegistryOverride&) = delete;
  RegistryOverride& operator=(const RegistryOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(UploadClass, IsFoundOncePerProcess) {
  testing::MappedDrives drives;
  ASSERT_TRUE(page::CreateUploadObject());

  // A registry that names a library that is not there for the class.
  const auto& lib = server::KelvoTypeLibrary();
  std::string clsid;
  for (const auto& c : lib.classes) {
    if (lib.ProgId(c) == u"Kelvo.Upload") {
      clsid = GuidToString(c.clsid);
    }
  }
  ASSERT_FALSE(clsid.empty());
  const std::string path = (drives.root() / "registry.json").string();
  registry::RegistryFile(path).Update([&](registry::RegistryKey& root) {
    const std::string classes(registry::kClassesRoot);
    root.SetValue(classes + "\\Kelvo.Upload\\CLSID", "", clsid);
    root.SetValue(classes + "\\CLSID\\" + clsid + "\\InprocServer32", "",
                  (drives.root() / "missing" / "libkelvo.so").string());
  });
  RegistryOverride use(path);
  // A lookup made now would fail; the host's objects still come from the class it found.
  EXPECT_THROW(registry::CreateRegisteredObject(registry::RegistryFile::Default(), u"Kelvo.Upload"),
               Failure);
  DispatchRef again = page::CreateUploadObject();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Get(u"NumOfUploadedFiles").ToLong(), 0);
}

}  // namespace
}  // namespace kelvo
