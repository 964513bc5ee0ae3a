/*
 * Carries a late-bound call from a member name to the class's own body. The by-name helpers look
 * up an identifier and pass it to Invoke, which picks a table entry, checks the argument count,
 * builds one coerced argument per parameter and calls InvokeMember. Afterwards it copies typed
 * by-reference results back to the caller. Enumeration uses the same route to obtain an Enumerator
 * and then drains it.
 */
#include "platform/automation/dispatch.h"

#include <algorithm>

#include "platform/automation/failure.h"

namespace kelvo {

std::optional<DispId> Dispatch::IdOfName(TextView name) const {
  // The first entry with the name decides the identifier, so a property's get and put entries must
  // share one for Find to reach both.
  for (const auto& m : Interface().members) {
    if (EqualsIgnoreCase(m.name, name)) {
      return m.id;
    }
  }
  return std::nullopt;
}

const MemberInfo* Dispatch::Find(DispId id, unsigned kinds) const {
  const auto& members = Interface().members;
  // Prefer the kinds in the order a script means them: a put before a put by reference,
  // a method before a property get.
  for (unsigned k : {kInvokePut, kInvokePutRef, kInvokeMethod, kInvokeGet}) {
    if (!(kinds & k)) {
      continue;
    }
    for (const auto& m : members) {
      if (m.id == id && m.kind == k) {
        return &m;
      }
    }
  }
  return nullptr;
}

Variant CoerceTo(const Variant& value, TypeCode type) {
  switch (type) {
    case TypeCode::kText:
      return Variant(value.ToText());
    case TypeCode::kInteger:
      return Variant::Integer(value.ToInteger());
    case TypeCode::kLong:
      return Variant::Long(value.ToLong());
    case TypeCode::kCurrency:
      return Variant::Money(value.ToCurrency());
    case TypeCode::kBoolean:
      return Variant::BooleanRaw(value.ToBoolean());
    case TypeCode::kDispatch:
    case TypeCode::kUnknown:
    case TypeCode::kInterface:
      // Empty is let through for the object types, so an unset value does not raise a type
      // mismatch.
      if (value.IsObject() || value.IsEmpty()) {
        return value.Deref();
      }
      RaiseRuntime(err::kTypeMismatch);
    default:
      return value.Deref();
  }
}

namespace {

struct Arity {
  size_t min = 0;
  size_t max = 0;
  bool variable = false;
};

Arity ArityOf(const MemberInfo& m) {
  Arity a;
  for (const auto& p : m.params) {
    if (p.passing == Passing::kVariable) {
      a.variable = true;
      continue;
    }
    ++a.max;
    if (!p.optional) {
      // The minimum is the position of the last required parameter, so an optional one before it
      // still counts: required, optional, required gives 3, while required, optional gives 1.
      a.min = a.max;
    }
  }
  return a;
}

bool SameType(const Variant& a, const Variant& b) { return a.type() == b.type(); }

}  // namespace

Variant Dispatch::Invoke(DispId id, unsigned kinds, std::span<Variant> args) {
  const MemberInfo* member = Find(id, kinds);
  if (!member) {
    RaiseRuntime(err::kNotSupported);
  }
  Arity arity = ArityOf(*member);
  const bool is_put = member->kind == kInvokePut || member->kind == kInvokePutRef;

  if (!is_put && !arity.variable && args.size() > arity.max) {
    if (arity.max != 0) {
      RaiseRuntime(err::kWrongArguments);
    }
    // `obj.Prop(x)` where Prop takes nothing: x indexes the default member of the result.
    Variant inner = InvokeMember(*member, {});
    // Only a non-null object can take the arguments; anything else is reported as a wrong argument
    // count. The inner Invoke then makes its own checks and may forward again in the same way.
    if (!inner.IsObject() || !inner.object()) {
      RaiseRuntime(err::kWrongArguments);
    }
    return inner.object()->Invoke(kDispIdValue, kInvokeGet | kInvokeMethod, args);
  }
  if (args.size() < arity.min || (!arity.variable && args.size() > arity.max)) {
    RaiseRuntime(err::kWrongArguments);
  }

  std::vector<Variant> call;
  call.reserve(member->params.size());
  // next walks the arguments while the loop walks the parameters. Each parameter adds exactly one
  // entry to call, which lets the write-back below use one index for both.
  size_t next = 0;
  for (const auto& p : member->params) {
    if (p.passing == Passing::kVariable) {
      std::vector<Variant> rest;
      // The variable parameter takes everything left, and with nothing left it becomes an empty
      // array.
      for (; next < args.size(); ++next) {
        rest.push_back(args[next].Deref());
      }
      call.push_back(Variant::Array(std::move(rest)));
      continue;
    }
    // A trailing argument left off and an explicit Missing are treated alike. The count check
    // cannot catch a Missing passed for a required parameter, so it is raised here.
    if (next >= args.size() || args[next].IsMissing()) {
      if (!p.optional) {
        RaiseRuntime(err::kArgumentNotOptional);
      }
      call.push_back(Variant::Missing());
      ++next;
      continue;
    }
    Variant& arg = args[next++];
    if (p.type == TypeCode::kVariant && p.passing == Passing::kInOut) {
      // The reference itself is passed on, so the class can assign through it; the write-back
      // therefore skips variant parameters.
      call.push_back(arg.is_ref() ? arg : arg.Deref());
    } else {
      call.push_back(CoerceTo(arg, p.type));
    }
  }

  // If the body raises, the write-back is not reached and typed by-reference slots keep their old
  // values.
  Variant result = InvokeMember(*member, call);

  // Typed by-reference parameters write their value back into the caller's slot.
  for (size_t i = 0; i < member->params.size() && i < args.size(); ++i) {
    const auto& p = member->params[i];
    if (p.passing != Passing::kInOut || p.type == TypeCode::kVariant || !args[i].is_ref()) {
      continue;
    }
    // A copy whose type no longer matches the argument's is not written back.
    if (SameType(args[i], call[i])) {
      args[i].Assign(call[i]);
    }
  }
  return result;
}

Variant Dispatch::Call(TextView name, std::vector<Variant> args) {
  auto id = IdOfName(name);
  if (!id) {
    RaiseRuntime(err::kNotSupported);
  }
  return Invoke(*id, kInvokeMethod | kInvokeGet, args);
}

Variant Dispatch::Get(TextView name, std::vector<Variant> args) {
  auto id = IdOfName(name);
  if (!id) {
    RaiseRuntime(err::kNotSupported);
  }
  return Invoke(*id, kInvokeGet | kInvokeMethod, args);
}

void Dispatch::Put(TextView name, Variant value) {
  auto id = IdOfName(name);
  if (!id) {
    RaiseRuntime(err::kNotSupported);
  }
  std::vector<Variant> args{std::move(value)};
  // Either kind of put entry will do; Find tries the plain put first.
  Invoke(*id, kInvokePut | kInvokePutRef, args);
}

void Dispatch::PutRef(TextView name, Variant value) {
  auto id = IdOfName(name);
  if (!id) {
    RaiseRuntime(err::kNotSupported);
  }
  std::vector<Variant> args{std::move(value)};
  Invoke(*id, kInvokePutRef | kInvokePut, args);
}

Variant Dispatch::Default(std::vector<Variant> args) {
  return Invoke(kDispIdValue, kInvokeGet | kInvokeMethod, args);
}

const InterfaceInfo& Enumerator::Interface() const {
  // The table has no members, so the inherited Invoke raises 438 in its lookup and does not get as
  // far as InvokeMember.
  static const InterfaceInfo info{u"IEnumVARIANT", {}, 1, 0, {}, {}};
  return info;
}

Variant Enumerator::InvokeMember(const MemberInfo&, std::span<Variant>) {
  RaiseRuntime(err::kNotSupported);
}

std::vector<Variant> EnumerateAll(const DispatchRef& collection) {
  if (!collection) {
    RaiseRuntime(err::kObjectRequired);
  }
  Variant e = collection->Invoke(kDispIdNewEnum, kInvokeMethod | kInvokeGet, {});
  // A result that is not an object, a null object and an object of another class all end up as a
  // null enumerator, hence one check.
  auto enumerator = e.IsObject() ? std::dynamic_pointer_cast<Enumerator>(e.object()) : nullptr;
  if (!enumerator) {
    RaiseRuntime(err::kNotSupported);
  }
  std::vector<Variant> out;
  Variant item;
  // The same item is refilled on each pass, so out takes a copy.
  while (enumerator->Next(item)) {
    out.push_back(item);
  }
  return out;
}

}  // namespace kelvo
