// clsFileItem: one stored file: the stored name (the default member), the field that
// carried it, the bytes stored (-1 for an item never filled in) and the name as sent.
#pragma once

#include <cstdint>

#include "platform/automation/dispatch.h"
#include "results/live_objects.h"

namespace kelvo::results {

class ClsFileItem : public Dispatch {
 public:
  ClsFileItem();
  ~ClsFileItem() override;
  const InterfaceInfo& Interface() const override;
  static const InterfaceInfo& Info();

  Text file_name;
  std::int32_t file_len = -1;
  Text form_name;
  Text cli_path;

  LiveObjectCounter counter_;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;
};

}  // namespace kelvo::results
