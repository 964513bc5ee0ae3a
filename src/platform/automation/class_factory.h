// The class-object protocol between a host and an in-process server library: the status
// codes, the platform's interface identifiers, the class object (factory) that a server
// hands out and the four entry points it exports. Hosts and servers are built apart and
// meet only here; both run on the one platform library, so the objects a factory makes
// (dispatch objects, variants, failures) cross the boundary as they are.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/automation/dispatch.h"
#include "platform/automation/interface_info.h"

namespace kelvo {

// A status as the platform returns it: negative is a failure.
using HResult = std::int32_t;

namespace hr {
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
inline constexpr HResult kClassNotAvailable = static_cast<HResult>(0x80040111);
inline constexpr HResult kSelfRegTypeLib = static_cast<HResult>(0x80040200);
inline constexpr HResult kSelfRegClass = static_cast<HResult>(0x80040201);

inline bool Succeeded(HResult status) { return status >= 0; }
}  // namespace hr

// The platform's own interfaces that class objects and their products answer to.
inline constexpr Guid kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A class object: makes new objects of one class. Reference counted by hand, as the
// platform's class objects are; the server deletes it at its last Release.
class ClassFactory {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

  // Makes a new object of the class with its initial values and stores it in *object.
  // Answers kOk; kNoInterface when the class does not offer `iid` (nothing is made);
  // kOutOfMemory or kFail when the object cannot be made. Never throws.
  virtual HResult CreateInstance(const Guid& iid, DispatchRef* object) = 0;

  // Keeps the server loaded while locked; every lock is paired with an unlock.
  virtual HResult LockServer(bool lock) = 0;

 protected:
  ~ClassFactory() = default;
};

struct ReleaseClassFactory {
  void operator()(ClassFactory* factory) const { factory->Release(); }
};
using ClassFactoryRef = std::unique_ptr<ClassFactory, ReleaseClassFactory>;

// The entry points of a server library, by these exact names.
extern "C" {
// Stores a referenced class object for class `clsid`, asked for as `iid`, in *object.
// Unknown class: kClassNotAvailable.
using DllGetClassObjectFn = HResult (*)(const Guid* clsid, const Guid* iid, void** object);
// kOk when no object of the server exists and no class object is locked, else kFalse.
using DllCanUnloadNowFn = HResult (*)();
using DllRegisterServerFn = HResult (*)();
using DllUnregisterServerFn = HResult (*)();
}

}  // namespace kelvo
