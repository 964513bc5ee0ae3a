// clsFormItem: one plain form field, its name as sent and its text (the default member).
#pragma once

#include <memory>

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
  const Text& value() const { return shared_ ? *shared_ : value_; }
  void set_value(Text value);
  // Appends `separator` and `more` in place.
  void AppendValue(TextView separator, TextView more);

  LiveObjectCounter counter_;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  // A large value is read without a copy: it moves into shared_ on its first read, and every
  // read hands out the same characters. A change while a reader still holds them takes a
  // copy first, so what was read stays as it was.
  Variant ValueForReading();
  Text& OwnValue();

  Text value_;
  std::shared_ptr<Text> shared_;
};

}  // namespace kelvo::results
