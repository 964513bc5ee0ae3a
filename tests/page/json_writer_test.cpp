// The reports' JSON: the component's UTF-16 text written as UTF-8 with the escapes JSON
// needs (control characters and unpaired surrogates as \u escapes), Currency exact, and
// doubles in the shortest form that reads back the same.
#include "page/json_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "support/case_name.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

using page::JsonArray;
using page::JsonObject;
using page::JsonValue;

// One row of the table. The rows fill it by designated initializers, so the fields must keep this
// order. `what` also becomes part of the test's name, so it must be non-empty and still differ
// from the other rows once its punctuation is replaced.
struct JsonCase {
  const char* what = "";
  JsonValue value = {};
  std::string want = {};
};

class JsonWriterTest : public ::testing::TestWithParam<JsonCase> {};

// Without an indent argument the writer gives the compact form, with no space after a colon or
// comma, and the whole output is compared.
TEST_P(JsonWriterTest, WritesTheValue) {
  EXPECT_EQ(page::WriteJson(GetParam().value), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Values, JsonWriterTest,
    ::testing::Values(
        JsonCase{.what = "null", .value = nullptr, .want = "null"},
        JsonCase{.what = "a negative integer", .value = std::int64_t{-32768}, .want = "-32768"},
        JsonCase{.what = "a double in its shortest form", .value = 0.1, .want = "0.1"},
        JsonCase{.what = "a double that is not finite", .value = HUGE_VAL, .want = "null"},
        JsonCase{.what = "a currency amount as its digits",
                 .value = page::JsonDecimal{"922337203685477.5807"},
                 .want = "922337203685477.5807"},
        JsonCase{.what = "text with quotes and line ends",
                 .value = Text(u"a\"b\\c\r\n\t"),
                 .want = R"("a\"b\\c\r\n\t")"},
        JsonCase{.what = "control characters as escapes",
                 .value = Text(u"\u0001\u001f\u007f"),
                 .want = R"("\u0001\u001F\u007F")"},
        JsonCase{.what = "non-ASCII text as UTF-8",
                 .value = Text(u"r\u00e9sum\u00e9 \u20ac"),
                 .want = "\"r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac\""},
        JsonCase{.what = "a surrogate pair as one character",
                 .value = Text(u"\U0001F600"),
                 .want = "\"\xf0\x9f\x98\x80\""},
        JsonCase{.what = "an unpaired surrogate as an escape",
                 .value = Text(u"a\xD800z"),
                 .want = R"("a\uD800z")"},
        JsonCase{.what = "a high surrogate at the end and a low one alone as escapes",
                 .value = Text(u"\xDC00x\xD83D"),
                 .want = R"("\uDC00x\uD83D")"},
        JsonCase{
            .what = "arrays and objects in order",
            .value = JsonObject{{"b", JsonArray{std::int64_t{1}, nullptr}}, {"a", JsonObject{}}},
            .want = R"({"b":[1,null],"a":{}})"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "non-ASCII text as UTF-8"
      // becomes "non_ASCII_text_as_UTF_8".
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        // The cast matters because isalnum is undefined for a negative char.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// With an indent of 2 the array's element sits four spaces in, two for each level, and a closing
// bracket returns to the indent of the line that opened it.
TEST(JsonWriterIndent, PrettyPrintsWithTheGivenIndent) {
  JsonValue v = JsonObject{{"a", JsonArray{std::int64_t{1}}}};
  EXPECT_EQ(page::WriteJson(v, 2), "{\n  \"a\": [\n    1\n  ]\n}");
}

}  // namespace
}  // namespace kelvo
