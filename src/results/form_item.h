// clsFormItem: one plain form field, its name as sent and its text (the default member).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/automation/dispatch.h"
#include "results/live_objects.h"

namespace kelvo::results {

class FormEntries;

class ClsFormItem : public Dispatch {
 public:
  ClsFormItem();
  ~ClsFormItem() override;
  const InterfaceInfo& Interface() const override;
  static const InterfaceInfo& Info();

  const Text& name() const { return name_; }
  void set_name(Text name);
  const Text& value() const { return shared_ ? *shared_ : value_; }
  void set_value(Text value);
  // Appends `separator` and `more` in place.
  void AppendValue(TextView separator, TextView more);

  // An item made for an entry of a Form (slot `slot` of `entries`), which does not hold
  // it: the item tells the entries before it first changes (they keep it from then on)
  // and when it goes (they forget it and make a new one when asked again).
  void SetHome(std::weak_ptr<FormEntries> entries, std::uint32_t slot);
  // Ends that link, when it is the one to that slot of `entries`.
  void ClearHome(const FormEntries* entries, std::uint32_t slot);
  // The entry moved to another slot.
  void MoveHome(const FormEntries* entries, std::uint32_t from, std::uint32_t to);

  LiveObjectCounter counter_;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  // A large value is read without a copy: it moves into shared_ on its first read, and every
  // read hands out the same characters. A change while a reader still holds them takes a
  // copy first, so what was read stays as it was.
  Variant ValueForReading();
  Text& OwnValue();
  // Before every change: an item made for a Form's entry is kept by it from now on.
  void Changing();

  Text name_;
  Text value_;
  std::shared_ptr<Text> shared_;
  std::weak_ptr<FormEntries> home_;
  std::uint32_t home_slot_ = 0;
};

}  // namespace kelvo::results
