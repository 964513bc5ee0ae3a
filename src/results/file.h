// clsFile: the stored files of an upload, keyed by the field name that carried each one.
// Unlike clsForm, a refused key reaches the caller.
#pragma once

#include <memory>
#include <optional>

#include "platform/automation/collection.h"
#include "results/file_item.h"

namespace kelvo::results {

class ClsFile : public Dispatch {
 public:
  ClsFile();
  ~ClsFile() override;
  const InterfaceInfo& Interface() const override;
  static const InterfaceInfo& Info();

  // Raises what the keyed collection raises (457 for a key already taken), and 424 for a
  // null item, which is never stored.
  void Add(const std::shared_ptr<ClsFileItem>& item, const std::optional<Text>& key);
  // Never fails.
  void Remove(const Variant& index);
  std::int32_t Count() const;
  DispatchRef Item(const Variant& index) const;
  // The entry at a 1-based position; REQUIRES: 1 <= position <= Count().
  std::shared_ptr<ClsFileItem> At(std::int32_t position) const;
  std::shared_ptr<Enumerator> NewEnum() const;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  LiveObjectCounter counter_;
  Collection items_;
};

}  // namespace kelvo::results
