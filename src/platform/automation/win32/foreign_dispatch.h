// ForeignDispatch: an object of another server or of the script host (the scripting
// context, its Request, a script's own class, the database client) reached late-bound by
// member name through the platform's IDispatch, as the runtime's own objects are reached.
// A name the object's GetIDsOfNames does not answer (script classes leave it unimplemented
// on some runtimes) is asked of its IDispatchEx.
//
// Thread rules: called only on the thread of the apartment that handed the object over.
#pragma once

#include <map>

#include "platform/automation/dispatch.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

class ForeignDispatch final : public Dispatch {
 public:
  // Keeps a reference to `object` until this is destroyed.
  explicit ForeignDispatch(IDispatch* object);
  ~ForeignDispatch() override;

  // The platform object, with a new reference for the caller.
  IDispatch* Share() const;

  const InterfaceInfo& Interface() const override;
  std::optional<DispId> IdOfName(TextView name) const override;
  // Raises what the object reported (number, source, description); 438 for a member it
  // does not have.
  Variant Invoke(DispId id, unsigned kinds, std::span<Variant> args) override;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  IDispatch* object_;
  mutable std::map<Text, DispId> ids_;  // folded names already asked for
};

}  // namespace kelvo::com
