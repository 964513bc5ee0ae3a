// Interface tables: what a dispatch class publishes (member order, dispatch identifiers,
// kinds, parameters and result types). Dispatch and the type library both read them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvo {

using DispId = std::int32_t;
inline constexpr DispId kDispIdValue = 0;     // the default member
inline constexpr DispId kDispIdNewEnum = -4;  // the enumeration member
inline constexpr DispId kDispIdUnknown = -1;

// Invocation kinds; a call may ask for several at once (a script's `x.Name(1)` asks for a
// method or a property get).
enum InvokeKind : unsigned {
  kInvokeMethod = 1,
  kInvokeGet = 2,
  kInvokePut = 4,
  kInvokePutRef = 8,
};

// The automation types a table can name.
enum class TypeCode : std::uint8_t {
  kVoid,
  kInteger,  // signed 16-bit
  kLong,     // signed 32-bit
  kCurrency,
  kText,
  kBoolean,
  kVariant,
  kDispatch,  // a dispatch object
  kUnknown,   // a plain object (the enumerator)
  kHresult,
  kInterface,  // a named interface, see ParamInfo::interface_name
};

enum class Passing : std::uint8_t { kIn, kInOut, kVariable };

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::array<std::uint8_t, 8> data4;
  bool operator==(const Guid&) const = default;
};

struct ParamInfo {
  std::u16string_view name;
  TypeCode type;
  Passing passing;
  bool optional = false;
  std::u16string_view interface_name = {};  // for TypeCode::kInterface
};

struct MemberInfo {
  std::u16string_view name;
  unsigned kind;  // exactly one InvokeKind
  DispId id;
  std::vector<ParamInfo> params;  // for a put, the new value is the last parameter
  TypeCode result;
  bool hidden = false;
  std::u16string_view result_interface = {};
};

struct InterfaceInfo {
  std::u16string_view name;
  Guid iid{};
  std::uint16_t major = 1;
  std::uint16_t minor = 0;
  std::u16string_view help_string = {};
  std::vector<MemberInfo> members;
};

}  // namespace kelvo
