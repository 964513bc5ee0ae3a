// clsForm: the plain form fields of an upload, keyed by field name in the order the names
// first occurred. A repeated name joins its values with ","; a missing name reads as an
// empty item. The fields of the walk are kept compact (FormEntries) and keep the request
// body alive for as long as this collection lives.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "results/form_entries.h"
#include "results/form_item.h"

namespace kelvo::results {

class ClsForm : public Dispatch {
 public:
  ClsForm();
  ~ClsForm() override;
  const InterfaceInfo& Interface() const override;
  static const InterfaceInfo& Info();

  // Never fails: a repeated key joins the texts, any other failure (or a null item) leaves
  // the field out.
  void Add(const std::shared_ptr<ClsFormItem>& item, const std::optional<Text>& key);
  // A plain field of the walk, as Add of a new item named `name` (also its key) with the
  // text `value`, both bytes of `body` through the code page; no item is made until a
  // page asks for one.
  void AddField(const ByteArray& body, std::span<const std::uint8_t> name,
                std::span<const std::uint8_t> value);
  // Never fails.
  void Remove(const Variant& index);
  std::int32_t Count() const;
  // A numeric index fails with the collection's error when it finds nothing; a text index
  // that finds nothing gives a new empty item that is not added.
  DispatchRef Item(const Variant& index) const;
  std::shared_ptr<Enumerator> NewEnum() const;

 protected:
  Variant InvokeMember(const MemberInfo& member, std::span<Variant> args) override;

 private:
  LiveObjectCounter counter_;
  std::shared_ptr<FormEntries> entries_;
};

}  // namespace kelvo::results
