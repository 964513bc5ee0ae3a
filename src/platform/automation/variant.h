// Variant: the automation runtime's tagged value, with the runtime's conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/automation/currency.h"
#include "platform/automation/text.h"

namespace kelvo {

class Dispatch;
using DispatchRef = std::shared_ptr<Dispatch>;

// Type codes, as the runtime numbers them.
enum class VarType : std::uint16_t {
  kEmpty = 0,
  kNull = 1,
  kInteger = 2,
  kLong = 3,
  kDouble = 5,
  kCurrency = 6,
  kString = 8,
  kObject = 9,
  kError = 10,  // here only the "missing argument" marker
  kBoolean = 11,
  kArray = 0x200C,      // array of variants
  kByteArray = 0x2011,  // array of bytes
};

// A read-only byte array. It may share a buffer owned elsewhere (the request's body):
// `owner` keeps that buffer alive, `data`/`size` say which bytes are the array.
struct ByteArray {
  std::shared_ptr<const void> owner;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {data, size}; }
  static ByteArray Copy(std::span<const std::uint8_t> bytes);
};

class Variant {
 public:
  Variant() = default;                                        // Empty
  Variant(Text text) : value_(std::move(text)) {}             // NOLINT(google-explicit-constructor)
  Variant(const char16_t* text) : value_(Text(text)) {}       // NOLINT(google-explicit-constructor)
  Variant(DispatchRef object) : value_(std::move(object)) {}  // NOLINT(google-explicit-constructor)

  static Variant Null();
  static Variant Missing();
  static Variant Integer(std::int16_t v);
  static Variant Long(std::int32_t v);
  static Variant Double(double v);
  static Variant Money(Currency v);
  static Variant Boolean(bool v);
  static Variant BooleanRaw(std::int16_t v);
  static Variant Array(std::vector<Variant> items);
  static Variant Bytes(ByteArray bytes);
  // Text that is not copied with the variant: every copy reads the same characters, which
  // must not change while any copy lives (for large texts that a reader only passes on).
  static Variant SharedText(std::shared_ptr<const Text> text);
  // A by-reference slot: reads and writes go to *target, which must outlive this variant.
  static Variant Ref(Variant* target);

  // The type of the value, seen through a by-reference slot.
  VarType type() const;
  bool is_ref() const { return std::holds_alternative<Variant*>(value_); }
  const Variant& Deref() const;
  Variant& Deref();
  // Stores `v` where this variant refers to (into the caller's slot for a reference).
  void Assign(Variant v);

  bool IsEmpty() const { return type() == VarType::kEmpty; }
  bool IsNull() const { return type() == VarType::kNull; }
  bool IsMissing() const { return type() == VarType::kError; }
  bool IsObject() const { return type() == VarType::kObject; }
  bool IsText() const { return type() == VarType::kString; }

  // Direct access; REQUIRES: the matching type().
  const Text& text() const;
  // The shared characters of a text made by SharedText, or null for any other value.
  std::shared_ptr<const Text> shared_text() const;
  std::int16_t integer() const;
  std::int32_t long_value() const;
  double double_value() const;
  Currency currency() const;
  std::int16_t boolean() const;
  const DispatchRef& object() const;
  const std::vector<Variant>& array() const;
  const ByteArray& byte_array() const;

  // Conversions as a script assignment coerces: Null -> 94, arrays -> 13, past the range
  // -> 6, text that is not a number -> 13, objects through their default member.
  Text ToText() const;
  std::int16_t ToInteger() const;
  std::int32_t ToLong() const;
  double ToDouble() const;
  Currency ToCurrency() const;
  std::int16_t ToBoolean() const;  // -1 or 0
  DispatchRef ToObject() const;    // 424 unless an object
  // The script languages' numeric test: numbers, Booleans, Empty, and text that reads as a
  // number; not Null, not other text, not objects or arrays.
  bool IsNumeric() const;

 private:
  struct NullTag {};
  struct MissingTag {};
  struct BoolTag {
    std::int16_t v;
  };
  using Value =
      std::variant<std::monostate, NullTag, MissingTag, std::int16_t, std::int32_t, double,
                   Currency, Text, BoolTag, DispatchRef, std::shared_ptr<std::vector<Variant>>,
                   ByteArray, Variant*, std::shared_ptr<const Text>>;
  explicit Variant(Value v) : value_(std::move(v)) {}
  Value value_;
};

// Reads text as a number the way the script languages do: blanks around it, a sign,
// digits with one decimal point and an exponent, or "&H"/"&O" forms.
std::optional<double> ParseNumber(TextView text);

// Text of a double as the runtime writes it (up to 15 significant digits).
Text DoubleToText(double value);

}  // namespace kelvo
