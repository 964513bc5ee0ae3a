/*
 * Exposes the attributes of an uploaded file as automation properties. A table pairs the get and
 * put entries of a property under one id; InvokeMember uses the id to choose the field and the
 * kind to choose between reading and writing. The fields are public, so native code can also set
 * them directly.
 */
#include "results/file_item.h"

#include "platform/automation/failure.h"

namespace kelvo::results {

namespace {
constexpr DispId kCliPath = 0x68030005;
constexpr DispId kFormName = 0x68030004;
constexpr DispId kFileLen = 0x68030003;

ParamInfo NewValue(TypeCode type) { return {u"vNewValue", type, Passing::kInOut}; }
}  // namespace

ClsFileItem::ClsFileItem() = default;
ClsFileItem::~ClsFileItem() = default;

const InterfaceInfo& ClsFileItem::Info() {
  static const InterfaceInfo info{
      u"_clsFileItem",
      {},
      1,
      0,
      u"Attributes of uploaded files",
      {
          {u"CliPath", kInvokeGet, kCliPath, {}, TypeCode::kText},
          {u"CliPath", kInvokePut, kCliPath, {NewValue(TypeCode::kText)}, TypeCode::kVoid},
          {u"FileName", kInvokeGet, kDispIdValue, {}, TypeCode::kText},
          {u"FileName", kInvokePut, kDispIdValue, {NewValue(TypeCode::kText)}, TypeCode::kVoid},
          {u"FormName", kInvokeGet, kFormName, {}, TypeCode::kText},
          {u"FormName", kInvokePut, kFormName, {NewValue(TypeCode::kText)}, TypeCode::kVoid},
          {u"FileLen", kInvokeGet, kFileLen, {}, TypeCode::kLong},
          {u"FileLen", kInvokePut, kFileLen, {NewValue(TypeCode::kLong)}, TypeCode::kVoid},
      }};
  return info;
}

const InterfaceInfo& ClsFileItem::Interface() const { return Info(); }

Variant ClsFileItem::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  const bool get = member.kind == kInvokeGet;
  if (member.id == kFileLen) {
    if (get) {
      return Variant::Long(file_len);
    }
    // Stored as given, with no range check: a put of -5 reads back as -5.
    file_len = args[0].long_value();
    return {};
  }
  // file_name is the fallback because its id is kDispIdValue, so an id that matches none of the
  // tests ends up there.
  Text& field = member.id == kCliPath ? cli_path : member.id == kFormName ? form_name : file_name;
  if (get) {
    return Variant(field);
  }
  field = args[0].text();
  return {};
}

}  // namespace kelvo::results
