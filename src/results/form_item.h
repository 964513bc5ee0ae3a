// clsFormItem: one plain form field, its name as sent and its text (the default member).
#pragma once

#include "platform/automation/dispatch.h"
#include "results/live_objects.h"

namespace kelvo::results {

class ClsFormItem : public Dispatch {
 public:
  ClsFormItem();
  ~ClsFormItem() override;
  const InterfaceInfo& Interface() const override;
  static const InterfaceInfo& Info();

  Text name;
  Text value;

  LiveObjectCounter counter_;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;
};

}  // namespace kelvo::results
