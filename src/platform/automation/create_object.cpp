/*
 * Keeps one process-wide table of factories and one resolver behind a single mutex, and makes
 * objects from them. Progids are case-folded at registration and at lookup, and registering one
 * again replaces its factory.
 */
#include "platform/automation/create_object.h"

#include <map>
#include <mutex>

#include "platform/automation/failure.h"

namespace kelvo {

namespace {

struct Classes {
  std::mutex mutex;
  std::map<Text, ObjectFactory> builtins;  // folded progid
  ClassResolver resolver;
};

Classes& TheClasses() {
  static Classes classes;
  return classes;
}

}  // namespace

void RegisterBuiltinClass(TextView progid, ObjectFactory factory) {
  auto& c = TheClasses();
  std::lock_guard lock(c.mutex);
  c.builtins[FoldCase(progid)] = std::move(factory);
}

void SetClassResolver(ClassResolver resolver) {
  auto& c = TheClasses();
  std::lock_guard lock(c.mutex);
  c.resolver = std::move(resolver);
}

DispatchRef CreateObject(TextView progid) {
  auto& c = TheClasses();
  ObjectFactory factory;
  ClassResolver resolver;
  {
    // Only copies are taken under the lock. The resolver and factory run after its release, so
    // either may call back into these functions without deadlocking.
    std::lock_guard lock(c.mutex);
    auto it = c.builtins.find(FoldCase(progid));
    if (it != c.builtins.end()) {
      factory = it->second;
    }
    resolver = c.resolver;
  }
  if (resolver) {
    if (auto obj = resolver(progid)) {
      return obj;
    }
  }
  if (factory) {
    if (auto obj = factory()) {
      return obj;
    }
  }
  RaiseRuntime(err::kCannotCreateObject);
}

}  // namespace kelvo
