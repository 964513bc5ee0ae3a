// What the result tests read from a page's point of view: the error a call raises, the
// entries of a collection as For Each sees them, and items made as a page makes them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/failure.h"
#include "results/file_item.h"
#include "results/form_item.h"

namespace kelvo::testing {

// The number of the failure that `act` raises, or 0.
inline std::int32_t ErrorOf(const std::function<void()>& act) {
  try {
    act();
  } catch (const Failure& f) {
    return f.number();
  }
  return 0;
}

// One member of every entry, in enumeration order.
inline std::vector<Text> EnumeratedTexts(const DispatchRef& collection, TextView member) {
  std::vector<Text> out;
  for (const auto& item : EnumerateAll(collection))
    out.push_back(item.ToObject()->Get(member).ToText());
  return out;
}

inline DispatchRef NewFormItem(const Text& name, const Text& value) {
  DispatchRef item = std::make_shared<results::ClsFormItem>();
  item->Put(u"Name", Variant(name));
  item->Put(u"Value", Variant(value));
  return item;
}

inline DispatchRef NewFileItem(const Text& field, const Text& stored, std::int32_t len,
                               const Text& sent = {}) {
  DispatchRef item = std::make_shared<results::ClsFileItem>();
  item->Put(u"FileName", Variant(stored));
  item->Put(u"FormName", Variant(field));
  item->Put(u"FileLen", Variant::Long(len));
  item->Put(u"CliPath", Variant(sent));
  return item;
}

}  // namespace kelvo::testing
