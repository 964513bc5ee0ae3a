// Strict base64: the texts of RFC 4648 read and written, and every other text refused, so
// that one value has one spelling.
#include "web/base64_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo {
namespace {

// Checks the base64 decoder against a table of texts, each with either the bytes it stands for or
// no value when it must be refused. Every accepted text is also encoded again and must come back
// letter for letter, which ties the two functions together. A separate test goes the other way,
// from bytes to text and back, over several lengths.
struct Base64Case {
  const char* what = "";
  std::string text = {};
  std::optional<std::string> want = std::nullopt;  // nullopt: refused
};

void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.what; }

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, DecodesOnlyTheStrictForm) {
  const Base64Case& c = GetParam();
  EXPECT_EQ(web::DecodeBase64(c.text), c.want);
  // Refused texts have no bytes to encode, so only accepted ones make the way back.
  if (c.want) {
    EXPECT_EQ(web::EncodeBase64(*c.want), c.text) << "one spelling per value";
  }
}

// The leftover-bit cases differ from valid texts only in bits that belong to no byte. "Zg==" ends
// in g = 100000, whose low four bits are zero; h = 100001 in "Zh==" sets one of them, so a lenient
// decoder would read both as "f". Likewise "Zm9=" has a stray bit where "Zm8=" has none. Texts and
// values containing NUL are given with a length, as a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(Texts, Base64Test,
                         ::testing::Values(
                             // The test vectors of RFC 4648, section 10.
                             Base64Case{.what = "empty", .text = "", .want = ""},
                             Base64Case{.what = "one_byte", .text = "Zg==", .want = "f"},
                             Base64Case{.what = "two_bytes", .text = "Zm8=", .want = "fo"},
                             Base64Case{.what = "three_bytes", .text = "Zm9v", .want = "foo"},
                             Base64Case{.what = "four_bytes", .text = "Zm9vYg==", .want = "foob"},
                             Base64Case{.what = "five_bytes", .text = "Zm9vYmE=", .want = "fooba"},
                             Base64Case{.what = "six_bytes", .text = "Zm9vYmFy", .want = "foobar"},
                             Base64Case{
                                 .what = "plus_and_slash", .text = "+/+/", .want = "\xfb\xff\xbf"},
                             Base64Case{.what = "every_bit_set_and_none",
                                        .text = "////AAAA",
                                        .want = std::string("\xff\xff\xff\0\0\0", 6)},
                             Base64Case{.what = "missing_padding", .text = "Zg"},
                             Base64Case{.what = "missing_one_pad", .text = "Zm8"},
                             Base64Case{.what = "too_much_padding", .text = "Zg==="},
                             Base64Case{.what = "three_pads", .text = "Z==="},
                             Base64Case{.what = "only_padding", .text = "===="},
                             Base64Case{.what = "pad_in_the_middle", .text = "Zg==Zm9v"},
                             Base64Case{.what = "pad_before_a_letter", .text = "Zm=v"},
                             Base64Case{.what = "leftover_bits_after_one_byte", .text = "Zh=="},
                             Base64Case{.what = "leftover_bits_after_two_bytes", .text = "Zm9="},
                             Base64Case{.what = "url_safe_letters", .text = "-_-_"},
                             Base64Case{.what = "blank_inside", .text = "Zm9v Zm9v"},
                             Base64Case{.what = "line_end", .text = "Zm9v\r\n"},
                             Base64Case{.what = "nul_byte", .text = std::string("Zm9\0", 4)},
                             Base64Case{.what = "byte_outside_ascii", .text = "Zm9\xc3"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Base64Test, EveryByteValueComesBack) {
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all += static_cast<char>(i);
  }
  // The lengths run 0, 37, 74 up to 222. Since 37 leaves 1 when divided by 3, they pass through
  // all three remainders, and so through texts with no, two and one padding characters.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string bytes = all.substr(0, n);
    EXPECT_EQ(web::DecodeBase64(web::EncodeBase64(bytes)), bytes) << n << " bytes";
  }
}

}  // namespace
}  // namespace kelvo
