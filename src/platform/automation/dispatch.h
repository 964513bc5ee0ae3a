// Dispatch: reference-counted objects reached late-bound, by member name or dispatch
// identifier, as an automation client reaches them. Each class is described by its
// interface table; the checks a client would meet (unknown member 438, wrong argument
// count 450, uncoercible argument 13/6) are made here from the table, before the class
// sees the call.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/automation/interface_info.h"
#include "platform/automation/variant.h"

namespace kelvo {

class Dispatch : public std::enable_shared_from_this<Dispatch> {
 public:
  Dispatch() = default;
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  virtual ~Dispatch() = default;

  virtual const InterfaceInfo& Interface() const = 0;

  // The dispatch identifier of a member, found without regard to letter case. An object of
  // another server (reached through the platform's own dispatch) overrides this and Invoke.
  virtual std::optional<DispId> IdOfName(TextView name) const;

  // Invokes a member. `args` are in source order; a by-reference argument is a
  // Variant::Ref to the caller's slot. For a put, the new value is the last argument.
  // A property get or method given more arguments than it takes applies the rest to the
  // default member of its result, as the runtime does for `Form("x")`.
  virtual Variant Invoke(DispId id, unsigned kinds, std::span<Variant> args);

  // Conveniences for hosts and tests: by name, as a script writes it.
  Variant Call(TextView name, std::vector<Variant> args = {});
  Variant Get(TextView name, std::vector<Variant> args = {});
  void Put(TextView name, Variant value);
  void PutRef(TextView name, Variant value);
  // `obj(args)` in a script: the default member, as a get or a method.
  Variant Default(std::vector<Variant> args = {});

 protected:
  // The class's own body for a member of its table. Arguments arrive checked and, for
  // typed parameters, coerced (a by-reference typed parameter gets a coerced copy whose
  // new value is written back); a variable list arrives as one array variant; an omitted
  // optional parameter is Variant::Missing().
  virtual Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) = 0;

 private:
  const MemberInfo* Find(DispId id, unsigned kinds) const;
};

// Enumerators: what the enumeration member (-4) hands out.
class Enumerator : public Dispatch {
 public:
  // Stores the next item in `out` and answers true, or answers false at the end.
  virtual bool Next(Variant& out) = 0;
  const InterfaceInfo& Interface() const override;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;
};

// For Each over any object with an enumeration member.
std::vector<Variant> EnumerateAll(const DispatchRef& collection);

// Coerces a value to a table type; raises the runtime's conversion errors.
Variant CoerceTo(const Variant& value, TypeCode type);

}  // namespace kelvo
