/*
 * Answers the script host's request members from one shared, read-only record. A caller gets the
 * request object from the context's single property; each member call then reaches InvokeMember,
 * where the id from the Interface table picks the case. BinaryRead builds its result on the body's
 * own owner and pointer, and no read position is kept, so a second call starts at the first byte
 * again.
 */
#include "platform/host/request.h"

#include <limits>

#include "platform/automation/failure.h"

namespace kelvo::host {

namespace {
enum : DispId { kTotalBytes = 1, kBinaryRead, kServerVariables, kQueryString };
}  // namespace

Request::Request(std::shared_ptr<const RequestRecord> record) : record_(std::move(record)) {}

const InterfaceInfo& Request::Interface() const {
  static const InterfaceInfo info{u"IRequest",
                                  {},
                                  1,
                                  0,
                                  {},
                                  {
                                      {u"TotalBytes", kInvokeGet, kTotalBytes, {}, TypeCode::kLong},
                                      {u"BinaryRead",
                                       kInvokeMethod,
                                       kBinaryRead,
                                       {{u"pvarCountToRead", TypeCode::kVariant, Passing::kInOut}},
                                       TypeCode::kVariant},
                                      {u"ServerVariables",
                                       kInvokeGet,
                                       kServerVariables,
                                       {{u"bstrVar", TypeCode::kVariant, Passing::kIn, true}},
                                       TypeCode::kVariant},
                                      {u"QueryString",
                                       kInvokeGet,
                                       kQueryString,
                                       {{u"bstrVar", TypeCode::kVariant, Passing::kIn, true}},
                                       TypeCode::kVariant},
                                  }};
  return info;
}

Variant Request::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  // Noted before the member runs, so a call that then raises is in the list too.
  calls_.push_back(Text(member.name));
  const ByteArray body = record_->Body();
  switch (member.id) {
    case kTotalBytes:
      // The member is declared as a Long of 32 bits: a body of 2147483648 bytes or more has no
      // such value, so it raises instead of reporting a wrong size.
      if (body.size > static_cast<size_t>(std::numeric_limits<std::int32_t>::max())) {
        RaiseRuntime(err::kOverflow);
      }
      return Variant::Long(static_cast<std::int32_t>(body.size));
    case kBinaryRead: {
      std::int32_t want = args[0].ToLong();
      // Must come before the cast to size_t, where -1 would become a huge count and the minimum
      // below would then give the whole body.
      if (want < 0) {
        RaiseRuntime(err::kInvalidArgument);
      }
      size_t n = std::min(static_cast<size_t>(want), body.size);
      ByteArray bytes{body.owner, body.data, n};
      // The count is an in-out argument, so the number delivered is written back through it:
      // asking for 64 bytes of a 10-byte body gives 10 bytes and sets the count to 10.
      args[0].Assign(Variant::Long(static_cast<std::int32_t>(n)));
      return Variant::Bytes(std::move(bytes));
    }
    case kServerVariables: {
      if (args[0].IsMissing()) {
        RaiseRuntime(err::kInvalidArgument);
      }
      // The map compares names exactly, so the asked name is folded before the search. An unknown
      // name gives empty text, not a failure.
      auto it = record_->server_variables.find(FoldCase(args[0].ToText()));
      return it == record_->server_variables.end() ? Variant(Text()) : Variant(it->second);
    }
    case kQueryString: {
      if (args[0].IsMissing()) {
        return Variant(record_->query_string);
      }
      // A keyed read answers the key's first raw value; the component never asks for it.
      Text key = args[0].ToText() + u"=";
      const Text& q = record_->query_string;
      size_t start = 0;
      // Walks the pairs between the "&" signs. For "a=1&b=2" and the key "b", the pairs start at 0
      // and 4, and the second gives "2". After the last pair `start` is one past the size, which
      // ends the loop.
      while (start <= q.size()) {
        size_t end = q.find(u'&', start);
        if (end == Text::npos) {
          end = q.size();
        }
        TextView pair(q.data() + start, end - start);
        // The key carries its "=", so asking for "a" does not match "ab=1", and a pair without "="
        // never matches.
        if (pair.size() >= key.size() && EqualsIgnoreCase(pair.substr(0, key.size()), key)) {
          return Variant(Text(pair.substr(key.size())));
        }
        start = end + 1;
      }
      return Variant(Text());
    }
    default:
      RaiseRuntime(err::kNotSupported);
  }
}

const InterfaceInfo& ScriptingContext::Interface() const {
  static const InterfaceInfo info{
      u"IScriptingContext", {}, 1, 0, {}, {{u"Request", kInvokeGet, 1, {}, TypeCode::kDispatch}}};
  return info;
}

Variant ScriptingContext::InvokeMember(const MemberInfo& member, std::span<Variant>) {
  if (member.id == 1) {
    return Variant(request_);
  }
  RaiseRuntime(err::kNotSupported);
}

}  // namespace kelvo::host
