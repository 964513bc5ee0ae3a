// JsonValue and its writer: the reports' JSON, written from the component's own UTF-16
// text (control characters and unpaired surrogates as \u escapes) and with Currency as
// an exact decimal number.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/automation/text.h"

namespace kelvo::page {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

// A number written exactly as its decimal text (Currency).
struct JsonDecimal {
  std::string digits;
};

struct JsonValue {
  std::variant<std::nullptr_t, std::int64_t, double, JsonDecimal, Text, JsonArray, JsonObject> v =
      nullptr;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}                   // NOLINT(google-explicit-constructor)
  JsonValue(std::int64_t n) : v(n) {}            // NOLINT(google-explicit-constructor)
  JsonValue(double d) : v(d) {}                  // NOLINT(google-explicit-constructor)
  JsonValue(JsonDecimal d) : v(std::move(d)) {}  // NOLINT(google-explicit-constructor)
  JsonValue(Text t) : v(std::move(t)) {}         // NOLINT(google-explicit-constructor)
  JsonValue(JsonArray a) : v(std::move(a)) {}    // NOLINT(google-explicit-constructor)
  JsonValue(JsonObject o) : v(std::move(o)) {}   // NOLINT(google-explicit-constructor)
};

// Compact JSON text; `indent` > 0 pretty-prints.
std::string WriteJson(const JsonValue& value, int indent = 0);
// Appends compact JSON of `value`.
void AppendJson(std::string& out, const JsonValue& value);
// Appends `text` as a JSON string, converted to UTF-8 in one pass.
void AppendJsonText(std::string& out, TextView text);
// The characters of a JSON string without its quotes: a long text written piece by piece,
// each piece ending where JsonPieceEnd says, gives what AppendJsonText writes between them.
void AppendJsonChars(std::string& out, TextView text);
// The end of a piece of `text` of about `size` characters from `from`, never inside a
// surrogate pair.
size_t JsonPieceEnd(TextView text, size_t from, size_t size);

}  // namespace kelvo::page
