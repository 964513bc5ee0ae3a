// PageScript: the steps a page makes on the object (property puts, property gets, method
// calls by member name), read from JSON or from the human flags of `kelvo upload`, and run
// in order. A step that raises does not stop the script.
#pragma once

#include <string>
#include <vector>

#include "page/json_writer.h"
#include "platform/automation/dispatch.h"

namespace kelvo::page {

struct PageStep {
  enum class Kind { kPut, kGet, kCall } kind;
  Text name;
  std::vector<Variant> args;  // the value of a put is args[0]
};

// Reads a JSON array of {"put": NAME, "value": V}, {"get": NAME} and
// {"call": NAME, "args": [V...]}. Throws std::invalid_argument for an unusable script.
std::vector<PageStep> ParsePageScript(const std::string& json);

// A JSON value as the page's variant: text, Integer/Long/Double by size, Boolean -1/0,
// Null, {"currency": "12.3456"}, arrays as arrays of variants.
Variant VariantFromJson(const std::string& json);

// Runs the steps; each yields {"result": V} or {"raised": {number, source, description}}.
JsonArray RunPageScript(Dispatch& object, std::vector<PageStep>& steps);

// A variant as the report writes it: Empty and Null as null, numbers and Booleans as
// numbers, Currency exact, objects by their interface name.
JsonValue VariantToJson(const Variant& value);

}  // namespace kelvo::page
