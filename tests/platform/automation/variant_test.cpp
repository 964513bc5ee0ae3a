// The runtime's conversions, as a script assignment coerces values.
#include <gtest/gtest.h>

#include <functional>

#include "platform/automation/dispatch.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"

namespace kelvo {
namespace {

std::int32_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.number();
  }
  return 0;
}

struct TextCase {
  Variant value{};
  const char16_t* text{};
};

TEST(VariantToText, WritesValuesAsTheRuntimeDoes) {
  const TextCase cases[] = {
      {.value = Variant(), .text = u""},
      {.value = Variant::Integer(-32768), .text = u"-32768"},
      {.value = Variant::Long(2147483647), .text = u"2147483647"},
      {.value = Variant::Double(0.5), .text = u"0.5"},
      {.value = Variant::Double(1e20), .text = u"1E+20"},
      {.value = Variant::Double(-1.5e-7), .text = u"-1.5E-07"},
      {.value = Variant::Double(123456789012345.0), .text = u"123456789012345"},
      {.value = Variant::Money(*Currency::ParseDecimal("12.3400")), .text = u"12.34"},
      {.value = Variant::Money(Currency::FromUnits(-1)), .text = u"-1"},
      {.value = Variant::Boolean(true), .text = u"True"},
      {.value = Variant::Boolean(false), .text = u"False"},
      {.value = Variant(Text(u"as is")), .text = u"as is"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToText(), Text(c.text)) << ToUtf8(c.text);
}

TEST(VariantToText, NullArraysAndMissingFail) {
  EXPECT_EQ(ErrorOf([] { Variant::Null().ToText(); }), err::kInvalidUseOfNull);
  EXPECT_EQ(ErrorOf([] { Variant::Array({}).ToText(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant::Missing().ToText(); }), err::kTypeMismatch);
}

struct NumberCase {
  const char16_t* text{};
  std::int32_t integer_error{};  // 0 when ToInteger succeeds
  std::int16_t integer{};
};

TEST(VariantToInteger, TextAndRangeRules) {
  const NumberCase cases[] = {
      {.text = u"12", .integer_error = 0, .integer = 12},
      {.text = u" -7 ", .integer_error = 0, .integer = -7},
      {.text = u"2.5", .integer_error = 0, .integer = 2},  // half to even
      {.text = u"3.5", .integer_error = 0, .integer = 4},
      {.text = u"&HFF", .integer_error = 0, .integer = 255},
      {.text = u"&HFFFF", .integer_error = 0, .integer = -1},
      {.text = u"1e3", .integer_error = 0, .integer = 1000},
      {.text = u"32768", .integer_error = err::kOverflow, .integer = 0},
      {.text = u"abc", .integer_error = err::kTypeMismatch, .integer = 0},
      {.text = u"", .integer_error = err::kTypeMismatch, .integer = 0},
      {.text = u"1,5", .integer_error = err::kTypeMismatch, .integer = 0},
  };
  for (const auto& c : cases) {
    std::int16_t got = 0;
    EXPECT_EQ(ErrorOf([&] { got = Variant(Text(c.text)).ToInteger(); }), c.integer_error)
        << ToUtf8(c.text);
    if (!c.integer_error) {
      EXPECT_EQ(got, c.integer) << ToUtf8(c.text);
    }
  }
  EXPECT_EQ(ErrorOf([] { Variant::Long(40000).ToInteger(); }), err::kOverflow);
  EXPECT_EQ(Variant().ToInteger(), 0);
}

TEST(VariantToCurrency, IsExactForDecimalText) {
  EXPECT_EQ(Variant(Text(u"922337203685477.5807")).ToCurrency().raw(), INT64_MAX);
  EXPECT_EQ(Variant(Text(u"0.00005")).ToCurrency().raw(), 0);  // half to even
  EXPECT_EQ(Variant(Text(u"0.00015")).ToCurrency().raw(), 2);
  EXPECT_EQ(Variant::Double(1.5).ToCurrency().raw(), 15000);
  EXPECT_EQ(ErrorOf([] { Variant::Double(1e19).ToCurrency(); }), err::kOverflow);
  EXPECT_EQ(ErrorOf([] { Variant(Text(u"x")).ToCurrency(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Currency::FromRaw(INT64_MAX) + Currency::FromRaw(1); }), err::kOverflow);
}

TEST(VariantToBoolean, FollowsTheScriptRules) {
  EXPECT_EQ(Variant(Text(u"true")).ToBoolean(), -1);
  EXPECT_EQ(Variant(Text(u"FALSE")).ToBoolean(), 0);
  EXPECT_EQ(Variant(Text(u"0")).ToBoolean(), 0);
  EXPECT_EQ(Variant(Text(u"-3")).ToBoolean(), -1);
  EXPECT_EQ(Variant::Integer(1).ToBoolean(), -1);
  EXPECT_EQ(ErrorOf([] { Variant(Text(u"yes")).ToBoolean(); }), err::kTypeMismatch);
}

TEST(VariantIsNumeric, AsTheScriptLanguagesDefineIt) {
  EXPECT_TRUE(Variant().IsNumeric());
  EXPECT_TRUE(Variant(Text(u" 7 ")).IsNumeric());
  EXPECT_TRUE(Variant(Text(u"-1.5e3")).IsNumeric());
  EXPECT_TRUE(Variant::Boolean(true).IsNumeric());
  EXPECT_FALSE(Variant::Null().IsNumeric());
  EXPECT_FALSE(Variant(Text(u"color")).IsNumeric());
  EXPECT_FALSE(Variant(Text(u"")).IsNumeric());
}

TEST(VariantRef, WritesThroughToTheCallersSlot) {
  Variant slot = Variant::Long(5);
  Variant ref = Variant::Ref(&slot);
  EXPECT_EQ(ref.type(), VarType::kLong);
  ref.Assign(Variant(Text(u"changed")));
  EXPECT_EQ(slot.text(), u"changed");
}

// An object converts to text through its default member.
class Named : public Dispatch {
 public:
  const InterfaceInfo& Interface() const override {
    static const InterfaceInfo info{u"Named", {}, 1,
                                    0,        {}, {{u"Value", kInvokeGet, 0, {}, TypeCode::kText}}};
    return info;
  }

 protected:
  Variant InvokeMember(const MemberInfo&, std::span<Variant>) override {
    return Variant(Text(u"inner"));
  }
};

TEST(VariantObject, ConvertsThroughItsDefaultMember) {
  Variant v(DispatchRef(std::make_shared<Named>()));
  EXPECT_EQ(v.ToText(), u"inner");
  EXPECT_EQ(ErrorOf([] { Variant(DispatchRef()).ToText(); }), err::kObjectRequired);
}

TEST(CodePage, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    char16_t c = codepage::CharOfByte(static_cast<std::uint8_t>(b));
    EXPECT_EQ(codepage::ByteOfChar(c), b);
  }
  EXPECT_EQ(codepage::CharOfByte(0x80), u'\u20AC');
  EXPECT_EQ(codepage::CharOfByte(0x81), u'\u0081');
  EXPECT_EQ(codepage::ByteOfChar(u'\u4E2D'), '?');
}

TEST(CaseFolding, CoversTheLettersOfTheCodePage) {
  EXPECT_TRUE(EqualsIgnoreCase(u"\u00C9t\u00E9", u"\u00E9T\u00C9"));
  EXPECT_TRUE(EqualsIgnoreCase(u"\u0160\u0152\u017D\u0178", u"\u0161\u0153\u017E\u00FF"));
  EXPECT_FALSE(EqualsIgnoreCase(u"\u00D7", u"\u00F7"));  // multiplication and division signs
}

}  // namespace
}  // namespace kelvo
