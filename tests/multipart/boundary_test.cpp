/*
 * Checks, from tables of cases, how a multipart delimiter is derived from a Content-Type value and
 * how a quoted parameter is read out of a part's header block. Each row holds an input and the
 * exact answer expected; the parameterized tests pass it to DelimiterOf or, through the Param
 * helper, to HeaderParam. The rows settle letter case, spaces, separators, and missing or empty
 * values. Inputs that must raise a Failure stand in plain tests of their own, because a row can
 * only state a returned value.
 */
#include "multipart/boundary.h"

#include <gtest/gtest.h>

#include "platform/automation/failure.h"
#include "support/case_name.h"

namespace kelvo::multipart {
namespace {

using kelvo::testing::PrintTo;

// The input and the answer are UTF-16, so what repeats the content type in narrow characters. The
// pointers default to null, and each row sets all three.
struct DelimiterCase {
  const char* what = "";
  const char16_t* content_type{};
  const char16_t* delimiter{};
};

class DelimiterTest : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(DelimiterTest, DerivesTheDelimiter) {
  EXPECT_EQ(DelimiterOf(GetParam().content_type), Text(GetParam().delimiter));
}

// A delimiter is two dashes and then the boundary value, so ----abc becomes ------abc with six
// dashes. A comma ends an unquoted value just as a semicolon does. One leading space is dropped,
// but a trailing space and a leading tab are kept. The key is matched in lower case only, and the
// media type does not matter, as the text/plain row shows. A missing key gives an empty text while
// an empty value gives "--", so the two results can be told apart.
INSTANTIATE_TEST_SUITE_P(
    ContentTypes, DelimiterTest,
    ::testing::Values(DelimiterCase{.what = "multipart/form-data; boundary=----abc",
                                    .content_type = u"multipart/form-data; boundary=----abc",
                                    .delimiter = u"------abc"},
                      DelimiterCase{.what = "multipart/form-data; boundary=abc, x",
                                    .content_type = u"multipart/form-data; boundary=abc, x",
                                    .delimiter = u"--abc"},
                      DelimiterCase{.what = "multipart/form-data; boundary= abc; x",
                                    .content_type = u"multipart/form-data; boundary= abc; x",
                                    .delimiter = u"--abc"},
                      DelimiterCase{.what = "multipart/form-data; boundary=abc ",
                                    .content_type = u"multipart/form-data; boundary=abc ",
                                    .delimiter = u"--abc "},
                      DelimiterCase{.what = "multipart/form-data; Boundary=abc",
                                    .content_type = u"multipart/form-data; Boundary=abc",
                                    .delimiter = u""},
                      DelimiterCase{.what = "text/plain; boundary=xyz",
                                    .content_type = u"text/plain; boundary=xyz",
                                    .delimiter = u"--xyz"},
                      DelimiterCase{.what = "multipart/form-data; boundary=",
                                    .content_type = u"multipart/form-data; boundary=",
                                    .delimiter = u"--"},
                      DelimiterCase{
                          .what = "multipart/form-data; boundary=\"a b\"; charset=utf-8",
                          .content_type = u"multipart/form-data; boundary=\"a b\"; charset=utf-8",
                          .delimiter = u"--a b"},
                      DelimiterCase{.what = "multipart/form-data; boundary=\"abc",
                                    .content_type = u"multipart/form-data; boundary=\"abc",
                                    .delimiter = u"--ab"},
                      DelimiterCase{.what = "multipart/form-data; boundary=\"\"",
                                    .content_type = u"multipart/form-data; boundary=\"\"",
                                    .delimiter = u"--"},
                      DelimiterCase{.what = "multipart/form-data; boundary=\ta",
                                    .content_type = u"multipart/form-data; boundary=\ta",
                                    .delimiter = u"--\ta"},
                      DelimiterCase{.what = "multipart/form-data",
                                    .content_type = u"multipart/form-data",
                                    .delimiter = u""}),
    testing::SpelledCaseName<DelimiterCase>);

// Here the value is one quote character and nothing else. Two quotes are accepted in the table
// above and give "--". The parameterized tests are registered as ContentTypes/DelimiterTest, so
// this plain test can share the fixture's name without mixing two fixture classes in one suite.
TEST(DelimiterTest, ALoneQuoteIsAnInvalidArgument) {
  try {
    DelimiterOf(u"multipart/form-data; boundary=\"");
    // FAIL records the failure and returns instead of throwing, so the catch below does not
    // swallow it. An exception of another type leaves the test body and gtest reports it.
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), err::kInvalidArgument);
  }
}

std::string Param(const std::string& header, const char* name) {
  // HeaderParam works on bytes, so the text is passed as a pointer and a size, and no terminating
  // zero is relied on.
  auto bytes =
      HeaderParam({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}, name);
  // The bytes are copied by count into a string, so the result no longer depends on the header,
  // which may be a temporary made from a literal for this one call.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct ParamCase {
  const char* what = "";
  const char* header = "";
  const char* name = "";
  const char* value = "";
};

class HeaderParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(HeaderParamTest, ReadsTheQuotedValue) {
  // The left side is a std::string, so this compares characters and not two pointers.
  EXPECT_EQ(Param(GetParam().header, GetParam().name), GetParam().value);
}

// A value is found only where the lower-case name is followed directly by an equals sign and a
// quote. Name=, a space before the equals sign and an unquoted f1 therefore all give an empty
// text, the same answer as name="", so the result alone does not tell absent from empty. The first
// quote after the opening one ends the value: "a"b.txt" gives a. Backslashes are ordinary
// characters, which keeps the whole path C:\d\a.txt.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderParamTest,
    ::testing::Values(
        ParamCase{
            .what = "filename of Content-Disposition: form-data; name=\"f1\"; "
                    "filename=\"C:\\d\\a.txt\"\r\n\r\n",
            .header =
                "Content-Disposition: form-data; name=\"f1\"; filename=\"C:\\d\\a.txt\"\r\n\r\n",
            .name = "filename",
            .value = "C:\\d\\a.txt"},
        ParamCase{
            .what = "name of Content-Disposition: form-data; name=\"f1\"; "
                    "filename=\"C:\\d\\a.txt\"\r\n\r\n",
            .header =
                "Content-Disposition: form-data; name=\"f1\"; filename=\"C:\\d\\a.txt\"\r\n\r\n",
            .name = "name",
            .value = "f1"},
        // The name search also matches the tail of "filename".
        ParamCase{
            .what =
                "name of Content-Disposition: form-data; filename=\"a.txt\"; name=\"f1\"\r\n\r\n",
            .header = "Content-Disposition: form-data; filename=\"a.txt\"; name=\"f1\"\r\n\r\n",
            .name = "name",
            .value = "a.txt"},
        ParamCase{.what = "name of Content-Disposition: form-data; Name=\"f1\"\r\n\r\n",
                  .header = "Content-Disposition: form-data; Name=\"f1\"\r\n\r\n",
                  .name = "name",
                  .value = ""},
        ParamCase{.what = "name of Content-Disposition: form-data; name = \"f1\"\r\n\r\n",
                  .header = "Content-Disposition: form-data; name = \"f1\"\r\n\r\n",
                  .name = "name",
                  .value = ""},
        ParamCase{.what = "name of Content-Disposition: form-data; name=f1\r\n\r\n",
                  .header = "Content-Disposition: form-data; name=f1\r\n\r\n",
                  .name = "name",
                  .value = ""},
        ParamCase{.what = "name of Content-Disposition: form-data; name=\"\"\r\n\r\n",
                  .header = "Content-Disposition: form-data; name=\"\"\r\n\r\n",
                  .name = "name",
                  .value = ""},
        ParamCase{
            .what = "filename of Content-Disposition: form-data; filename=\"a\"b.txt\"\r\n\r\n",
            .header = "Content-Disposition: form-data; filename=\"a\"b.txt\"\r\n\r\n",
            .name = "filename",
            .value = "a"},
        // With no closing quote on its line the value runs to the next quote of the block.
        ParamCase{.what = "name of X: name=\"ab\r\nY: \"z\"\r\n\r\n",
                  .header = "X: name=\"ab\r\nY: \"z\"\r\n\r\n",
                  .name = "name",
                  .value = "ab\r\nY: "}),
    testing::SpelledCaseName<ParamCase>);

TEST(HeaderParamTest, NoClosingQuoteIsAnInvalidArgument) {
  // The first header has text but no further quote up to its end, and the second ends right at the
  // opening quote. Both differ from the last table row, where a quote on a later line still closes
  // the value.
  for (const char* header : {"X: name=\"abc\r\n\r\n", "X: name=\""}) {
    try {
      Param(header, "name");
      FAIL() << header;
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), err::kInvalidArgument) << header;
    }
  }
}

}  // namespace
}  // namespace kelvo::multipart
