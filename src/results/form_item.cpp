#include "results/form_item.h"

#include "platform/automation/failure.h"

namespace kelvo::results {

namespace {
constexpr DispId kName = 0x68030001;
}  // namespace

ClsFormItem::ClsFormItem() = default;
ClsFormItem::~ClsFormItem() = default;

const InterfaceInfo& ClsFormItem::Info() {
  static const InterfaceInfo info{u"_clsFormItem",
                                  {},
                                  1,
                                  0,
                                  {},
                                  {
                                      {u"Name", kInvokeGet, kName, {}, TypeCode::kText},
                                      {u"Name",
                                       kInvokePut,
                                       kName,
                                       {{u"vNewValue", TypeCode::kText, Passing::kInOut}},
                                       TypeCode::kVoid},
                                      {u"Value", kInvokeGet, kDispIdValue, {}, TypeCode::kText},
                                      {u"Value",
                                       kInvokePut,
                                       kDispIdValue,
                                       {{u"vNewValue", TypeCode::kText, Passing::kInOut}},
                                       TypeCode::kVoid},
                                  }};
  return info;
}

const InterfaceInfo& ClsFormItem::Interface() const { return Info(); }

Variant ClsFormItem::InvokeMember(const MemberInfo& member, std::span<Variant> args) {
  Text& field = member.id == kName ? name : value;
  if (member.kind == kInvokeGet) {
    return Variant(field);
  }
  field = args[0].text();
  return {};
}

}  // namespace kelvo::results
