#include "platform/automation/variant.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/automation/ascii_text.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/failure.h"

namespace kelvo {

ByteArray ByteArray::Copy(std::span<const std::uint8_t> bytes) {
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  ByteArray out;
  // Points into the vector's heap storage, which stays put when `buffer` is moved into `owner`
  // below.
  out.data = buffer->data();
  out.size = buffer->size();
  out.owner = std::move(buffer);
  return out;
}

Variant Variant::Null() { return Variant(Value(NullTag{})); }
Variant Variant::Missing() { return Variant(Value(MissingTag{})); }
Variant Variant::Integer(std::int16_t v) { return Variant(Value(v)); }
Variant Variant::Long(std::int32_t v) { return Variant(Value(v)); }
Variant Variant::Double(double v) { return Variant(Value(v)); }
Variant Variant::Money(Currency v) { return Variant(Value(v)); }
Variant Variant::Boolean(bool v) {
  return Variant(Value(BoolTag{static_cast<std::int16_t>(v ? -1 : 0)}));
}
Variant Variant::BooleanRaw(std::int16_t v) { return Variant(Value(BoolTag{v})); }
// The items sit behind a shared pointer, so copies of this variant share one vector.
Variant Variant::Array(std::vector<Variant> items) {
  return Variant(Value(std::make_shared<std::vector<Variant>>(std::move(items))));
}
Variant Variant::Bytes(ByteArray bytes) { return Variant(Value(std::move(bytes))); }
Variant Variant::Ref(Variant* target) { return Variant(Value(target)); }
Variant Variant::SharedText(std::shared_ptr<const Text> text) {
  // A null pointer becomes an ordinary empty text, so text() can dereference a shared text without
  // a test.
  if (!text) {
    return Variant(Text());
  }
  return Variant(Value(std::move(text)));
}

// Follows a chain of references to its end. The chain must not lead back to itself, or the loop
// would not finish.
const Variant& Variant::Deref() const {
  const Variant* v = this;
  while (auto p = std::get_if<Variant*>(&v->value_)) {
    v = *p;
  }
  return *v;
}

Variant& Variant::Deref() {
  Variant* v = this;
  while (auto p = std::get_if<Variant*>(&v->value_)) {
    v = *p;
  }
  return *v;
}

void Variant::Assign(Variant v) {
  Variant& target = Deref();
  if (&target == &v) {
    return;
  }
  target.value_ = std::move(v.Deref().value_);
}

VarType Variant::type() const {
  const Variant& v = Deref();
  // The numbers are positions in the Value alternatives, so a new alternative in the middle of
  // that list shifts them. Index 12, the reference, cannot appear after Deref; index 13 is shared
  // text and reports the same type as index 7.
  switch (v.value_.index()) {
    case 0:
      return VarType::kEmpty;
    case 1:
      return VarType::kNull;
    case 2:
      return VarType::kError;
    case 3:
      return VarType::kInteger;
    case 4:
      return VarType::kLong;
    case 5:
      return VarType::kDouble;
    case 6:
      return VarType::kCurrency;
    case 7:
      return VarType::kString;
    case 8:
      return VarType::kBoolean;
    case 9:
      return VarType::kObject;
    case 10:
      return VarType::kArray;
    case 11:
      return VarType::kByteArray;
    case 13:
      return VarType::kString;
    default:
      return VarType::kEmpty;
  }
}

// Text has two representations, and both are served here. The reference stays valid only as long
// as the variant keeps that value.
const Text& Variant::text() const {
  const Variant& v = Deref();
  if (const auto* shared = std::get_if<std::shared_ptr<const Text>>(&v.value_)) {
    return **shared;
  }
  return std::get<Text>(v.value_);
}
std::shared_ptr<const Text> Variant::shared_text() const {
  const Variant& v = Deref();
  if (const auto* shared = std::get_if<std::shared_ptr<const Text>>(&v.value_)) {
    return *shared;
  }
  return nullptr;
}

// In these accessors a wrong type makes std::get throw std::bad_variant_access, which is no
// runtime failure, so test type() first.
std::int16_t Variant::integer() const { return std::get<std::int16_t>(Deref().value_); }
std::int32_t Variant::long_value() const { return std::get<std::int32_t>(Deref().value_); }
double Variant::double_value() const { return std::get<double>(Deref().value_); }
Currency Variant::currency() const { return std::get<Currency>(Deref().value_); }
std::int16_t Variant::boolean() const { return std::get<BoolTag>(Deref().value_).v; }
const DispatchRef& Variant::object() const { return std::get<DispatchRef>(Deref().value_); }
const std::vector<Variant>& Variant::array() const {
  return *std::get<std::shared_ptr<std::vector<Variant>>>(Deref().value_);
}
const ByteArray& Variant::byte_array() const { return std::get<ByteArray>(Deref().value_); }

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A digit too large for the base gives -1, so "8" is refused in an octal literal.
int DigitValue(char16_t c, int base) {
  const int d = HexDigitValue(c);
  return d < base ? d : -1;
}

// The value of an object's default member, as a conversion reads it.
Variant DefaultValue(const DispatchRef& object) {
  if (!object) {
    RaiseRuntime(err::kObjectRequired);
  }
  Variant v = object->Invoke(kDispIdValue, kInvokeGet | kInvokeMethod, {});
  // A default member that is itself an object is refused, so the conversions that call this
  // recurse one level at most.
  if (v.IsObject()) {
    RaiseRuntime(err::kTypeMismatch);
  }
  return v;
}

}  // namespace

// The whole text must be used up, apart from blanks at the ends. The decimal form is first checked
// and copied to ASCII, so strtod sees only the shapes accepted here and not its own extras such as
// "inf" or "0x10".
std::optional<double> ParseNumber(TextView text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && IsBlank(text[b])) {
    ++b;
  }
  while (e > b && IsBlank(text[e - 1])) {
    --e;
  }
  TextView t = text.substr(b, e - b);
  if (t.empty()) {
    return std::nullopt;
  }
  // The prefix needs at least one digit after it; "&H" alone goes on to the decimal path and fails
  // there for want of digits.
  if (t.size() > 2 && t[0] == u'&' &&
      (t[1] == u'H' || t[1] == u'h' || t[1] == u'O' || t[1] == u'o')) {
    int base = (t[1] == u'H' || t[1] == u'h') ? 16 : 8;
    std::uint64_t v = 0;
    for (size_t i = 2; i < t.size(); ++i) {
      int d = DigitValue(t[i], base);
      // The range is tested before multiplying, so `v` is at most 32 bits wide here and the next
      // step cannot overflow 64 bits. The last digit can still push it past the range, hence the
      // second test after the loop.
      if (d < 0 || v > 0xFFFFFFFFull) {
        return std::nullopt;
      }
      v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    if (v > 0xFFFFFFFFull) {
      return std::nullopt;
    }
    // Hexadecimal and octal literals are 16- or 32-bit two's complement values.
    if (v <= 0xFFFF && t.size() <= 6) {
      // The written length decides the width: "&HFFFF" has six characters and gives -1, while
      // "&H0FFFF" has seven and gives 65535.
      return static_cast<double>(static_cast<std::int16_t>(v));
    }
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  }
  std::string ascii;
  size_t i = 0;
  if (t[i] == u'+' || t[i] == u'-') {
    ascii.push_back(static_cast<char>(t[i++]));
  }
  bool digits = false;
  bool point = false;
  for (; i < t.size(); ++i) {
    char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      digits = true;
      ascii.push_back(static_cast<char>(c));
    } else if (c == u'.' && !point) {
      point = true;
      ascii.push_back('.');
    } else {
      break;
    }
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "-" do
  // not.
  if (!digits) {
    return std::nullopt;
  }
  // "d" is an exponent letter too, and is written as "e" because strtod does not know it: "1D3"
  // gives 1000.
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E' || t[i] == u'd' || t[i] == u'D')) {
    ascii.push_back('e');
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
      ascii.push_back(static_cast<char>(t[i++]));
    }
    bool exp_digits = false;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
      exp_digits = true;
      ascii.push_back(static_cast<char>(t[i]));
    }
    if (!exp_digits) {
      return std::nullopt;
    }
  }
  // Anything left over refuses the text, such as "12abc", "1 2" or a second decimal point.
  if (i != t.size()) {
    return std::nullopt;
  }
  double value = std::strtod(ascii.c_str(), nullptr);
  // An exponent too large, as in "1e999", makes strtod return infinity, which counts as no number.
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

Text DoubleToText(double value) {
  // Also catches negative zero, which printf would write as "-0".
  if (value == 0) {
    return u"0";
  }
  char buf[64];
  // %G turns to the exponent form below 0.0001 and from 1E+15 on: 0.00001 prints as "1E-05".
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  auto epos = s.find('E');
  if (epos != std::string::npos) {
    // The runtime writes "1E+20", "1.5E-07": mantissa without trailing zeros.
    std::string mant = s.substr(0, epos);
    std::string exp = s.substr(epos + 1);
    if (mant.find('.') != std::string::npos) {
      while (mant.back() == '0') {
        mant.pop_back();
      }
      if (mant.back() == '.') {
        mant.pop_back();
      }
    }
    char sign = exp[0];
    std::string digits = exp.substr(1);
    // Leaves at least two exponent digits: "007" becomes "07", "100" stays.
    while (digits.size() > 2 && digits[0] == '0') {
      digits.erase(0, 1);
    }
    s = mant + "E" + sign + digits;
  }
  return TextFromAscii(s);
}

Text Variant::ToText() const {
  const Variant& v = Deref();
  switch (v.type()) {
    case VarType::kEmpty:
      return Text();
    case VarType::kNull:
      RaiseRuntime(err::kInvalidUseOfNull);
    case VarType::kInteger:
      return TextFromAscii(std::to_string(v.integer()));
    case VarType::kLong:
      return TextFromAscii(std::to_string(v.long_value()));
    case VarType::kDouble:
      return DoubleToText(v.double_value());
    case VarType::kCurrency:
      return TextFromAscii(v.currency().ToDecimal());
    case VarType::kString:
      return v.text();
    case VarType::kBoolean:
      return v.boolean() ? Text(u"True") : Text(u"False");
    case VarType::kObject:
      return DefaultValue(v.object()).ToText();
    default:
      RaiseRuntime(err::kTypeMismatch);
  }
}

double Variant::ToDouble() const {
  const Variant& v = Deref();
  switch (v.type()) {
    case VarType::kEmpty:
      return 0;
    case VarType::kNull:
      RaiseRuntime(err::kInvalidUseOfNull);
    case VarType::kInteger:
      return v.integer();
    case VarType::kLong:
      return v.long_value();
    case VarType::kDouble:
      return v.double_value();
    case VarType::kCurrency:
      return v.currency().ToDouble();
    case VarType::kBoolean:
      // The stored number itself, so True counts as -1 and not 1.
      return v.boolean();
    case VarType::kString: {
      auto n = ParseNumber(v.text());
      if (!n) {
        RaiseRuntime(err::kTypeMismatch);
      }
      return *n;
    }
    case VarType::kObject:
      return DefaultValue(v.object()).ToDouble();
    default:
      RaiseRuntime(err::kTypeMismatch);
  }
}

namespace {

template <typename Int>
Int NarrowRounded(double d) {
  // Rounding comes before the range test: for 16 bits, 32767.4 becomes 32767 and fits, while
  // 32767.5 becomes 32768 and overflows.
  double r = std::nearbyint(d);  // half to even, as the runtime rounds
  // Written as a negated "in range" so that NaN, which fails both comparisons, raises as well.
  if (!(r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        r <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    RaiseRuntime(err::kOverflow);
  }
  return static_cast<Int>(r);
}

template <typename Int>
Int NarrowExact(std::int64_t v) {
  if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) {
    RaiseRuntime(err::kOverflow);
  }
  return static_cast<Int>(v);
}

// Rounds half to even in integers, so large amounts lose nothing in a double. 2.5 has q = 2, which
// is even, and stays 2; 3.5 has q = 3 and becomes 4; -3.5 becomes -4.
std::int64_t CurrencyRounded(Currency c) {
  std::int64_t q = c.raw() / Currency::kScale;
  std::int64_t r = c.raw() % Currency::kScale;
  std::int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > Currency::kScale || (twice == Currency::kScale && (q & 1))) {
    // The sign comes from the remainder, because q is 0 for amounts between -1 and 1: -0.7 must
    // become -1.
    q += (r < 0 ? -1 : 1);
  }
  return q;
}

}  // namespace

std::int32_t Variant::ToLong() const {
  const Variant& v = Deref();
  switch (v.type()) {
    case VarType::kInteger:
      return v.integer();
    case VarType::kLong:
      return v.long_value();
    case VarType::kBoolean:
      return v.boolean();
    case VarType::kCurrency:
      return NarrowExact<std::int32_t>(CurrencyRounded(v.currency()));
    default:
      return NarrowRounded<std::int32_t>(v.ToDouble());
  }
}

std::int16_t Variant::ToInteger() const {
  const Variant& v = Deref();
  switch (v.type()) {
    case VarType::kInteger:
      return v.integer();
    case VarType::kLong:
      return NarrowExact<std::int16_t>(v.long_value());
    case VarType::kBoolean:
      return v.boolean();
    case VarType::kCurrency:
      return NarrowExact<std::int16_t>(CurrencyRounded(v.currency()));
    default:
      return NarrowRounded<std::int16_t>(v.ToDouble());
  }
}

Currency Variant::ToCurrency() const {
  const Variant& v = Deref();
  switch (v.type()) {
    case VarType::kCurrency:
      return v.currency();
    case VarType::kInteger:
      return Currency::FromUnits(v.integer());
    case VarType::kLong:
      return Currency::FromUnits(v.long_value());
    case VarType::kBoolean:
      return Currency::FromUnits(v.boolean());
    case VarType::kString: {
      // Exact for plain decimals; other numeric forms go through the double.
      std::string ascii;
      for (char16_t c : v.text()) {
        if (c != u' ' && c != u'\t') {
          // A plain cast would keep only the low byte and could make a digit of another character:
          // U+0131 would read as "1".
          ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
      }
      if (auto exact = Currency::ParseDecimal(ascii)) {
        return *exact;
      }
      return Currency::FromDouble(v.ToDouble());
    }
    case VarType::kObject:
      return DefaultValue(v.object()).ToCurrency();
    default:
      return Currency::FromDouble(v.ToDouble());
  }
}

std::int16_t Variant::ToBoolean() const {
  const Variant& v = Deref();
  switch (v.type()) {
    case VarType::kBoolean:
      return v.boolean() ? -1 : 0;
    case VarType::kString: {
      // The words match in any letter case but without trimming, so " True" with a blank is tried
      // as a number and raises a type mismatch.
      if (EqualsIgnoreCase(v.text(), u"True")) {
        return -1;
      }
      if (EqualsIgnoreCase(v.text(), u"False")) {
        return 0;
      }
      auto n = ParseNumber(v.text());
      if (!n) {
        RaiseRuntime(err::kTypeMismatch);
      }
      return *n != 0 ? -1 : 0;
    }
    case VarType::kObject:
      return DefaultValue(v.object()).ToBoolean();
    case VarType::kCurrency:
      // Tests the scaled integer, so the smallest nonzero amount is already True.
      return v.currency().raw() != 0 ? -1 : 0;
    default:
      return v.ToDouble() != 0 ? -1 : 0;
  }
}

DispatchRef Variant::ToObject() const {
  const Variant& v = Deref();
  if (v.type() != VarType::kObject) {
    RaiseRuntime(err::kObjectRequired);
  }
  // The type test does not look at the reference itself, so an object variant holding null passes
  // and the caller receives null.
  return v.object();
}

bool Variant::IsNumeric() const {
  const Variant& v = Deref();
  switch (v.type()) {
    case VarType::kEmpty:
    case VarType::kInteger:
    case VarType::kLong:
    case VarType::kDouble:
    case VarType::kCurrency:
    case VarType::kBoolean:
      return true;
    case VarType::kString:
      return ParseNumber(v.text()).has_value();
    // Objects answer false without their default member being read, so this test runs no object
    // code.
    default:
      return false;
  }
}

}  // namespace kelvo
