/*
 * Hands out class objects and answers whether the server may be unloaded. GetClassObject looks the
 * class up in the type library, turns its name into a maker function and gives both to a new
 * Factory; CreateInstance later runs that maker, once the requested interface has been checked.
 * Locks are counted here, apart from the live objects, and CanUnloadNow needs both counts at zero.
 */
#include "server/class_factories.h"

#include <atomic>
#include <new>

#include "component/upload.h"
#include "platform/filesystem/file_system.h"
#include "results/file.h"
#include "results/file_item.h"
#include "results/form.h"
#include "results/form_item.h"
#include "results/live_objects.h"
#include "server/type_library.h"

namespace kelvo::server {

namespace {

using MakeObject = DispatchRef (*)();

template <typename Class>
DispatchRef Make() {
  return std::make_shared<Class>();
}

// The automation path passes no arguments: an Upload made here works on the process's
// default file system.
DispatchRef MakeUpload() { return std::make_shared<component::Upload>(fs::DefaultFileSystem()); }

// How each class of the library makes a new object, by class name.
MakeObject MakerOf(std::u16string_view name) {
  if (name == u"Upload") {
    return &MakeUpload;
  }
  if (name == u"clsFormItem") {
    return &Make<results::ClsFormItem>;
  }
  if (name == u"clsForm") {
    return &Make<results::ClsForm>;
  }
  if (name == u"clsFileItem") {
    return &Make<results::ClsFileItem>;
  }
  if (name == u"clsFile") {
    return &Make<results::ClsFile>;
  }
  // GetClassObject reports a null maker as an unavailable class, so a class added to the type
  // library needs a branch here too.
  return nullptr;
}

std::atomic<long>& ServerLocks() {
  static std::atomic<long> locks{0};
  return locks;
}

class Factory final : public ClassFactory {
 public:
  // The entry is held by reference, which works because it lies in the type library's static
  // table.
  Factory(const ClassEntry& entry, MakeObject make) : entry_(entry), make_(make) {}

  std::uint32_t AddRef() override { return ++references_; }

  std::uint32_t Release() override {
    // Kept in a local because the object may be gone by the time the count is returned.
    std::uint32_t left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

  HResult CreateInstance(const Guid& iid, DispatchRef* object) override {
    if (!object) {
      return hr::kPointer;
    }
    // Cleared first, so that no failure below leaves an earlier object in the caller's hands.
    object->reset();
    if (!Offers(iid)) {
      return hr::kNoInterface;
    }
    try {
      *object = make_();
      return hr::kOk;
    } catch (const std::bad_alloc&) {
      return hr::kOutOfMemory;
    } catch (...) {
      return hr::kFail;
    }
  }

  HResult LockServer(bool lock) override {
    auto& locks = ServerLocks();
    if (lock) {
      ++locks;
    } else {
      // An unlock without its lock must not let the server go while another is held.
      long held = locks.load();
      // A failed exchange reloads held and tries again until it succeeds or the count is zero.
      // With no lock held, a stray unlock leaves 0, so the next lock gives 1 instead of bringing
      // -1 back to 0.
      while (held > 0 && !locks.compare_exchange_weak(held, held - 1)) {
      }
    }
    return hr::kOk;
  }

 private:
  ~Factory() = default;

  bool Offers(const Guid& iid) const {
    if (iid == kIidUnknown || iid == kIidDispatch) {
      return true;
    }
    for (const auto& id : KelvoTypeLibrary().InterfaceIds(entry_)) {
      if (iid == id) {
        return true;
      }
    }
    return false;
  }

  const ClassEntry& entry_;
  MakeObject make_;
  // Starts at one: the reference that GetClassObject passes to its caller.
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace

HResult GetClassObject(const Guid* clsid, const Guid* iid, void** object) {
  if (!object) {
    return hr::kPointer;
  }
  *object = nullptr;
  if (!clsid || !iid) {
    return hr::kPointer;
  }
  const ClassEntry* entry = KelvoTypeLibrary().FindClass(*clsid);
  MakeObject make = entry ? MakerOf(entry->name) : nullptr;
  if (!make) {
    return hr::kClassNotAvailable;
  }
  if (!(*iid == kIidClassFactory || *iid == kIidUnknown)) {
    return hr::kNoInterface;
  }
  auto* factory = new (std::nothrow) Factory(*entry, make);
  if (!factory) {
    return hr::kOutOfMemory;
  }
  *object = static_cast<ClassFactory*>(factory);
  return hr::kOk;
}

HResult CanUnloadNow() {
  return results::LiveObjects() == 0 && ServerLocks() == 0 ? hr::kOk : hr::kFalse;
}

}  // namespace kelvo::server
