#include "multipart/boundary.h"

#include <gtest/gtest.h>

#include "platform/automation/failure.h"

namespace kelvo::multipart {
namespace {

struct DelimiterCase {
  const char16_t* content_type;
  const char16_t* delimiter;
};

class DelimiterTest : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(DelimiterTest, DerivesTheDelimiter) {
  EXPECT_EQ(DelimiterOf(GetParam().content_type), Text(GetParam().delimiter));
}

INSTANTIATE_TEST_SUITE_P(
    ContentTypes, DelimiterTest,
    ::testing::Values(DelimiterCase{u"multipart/form-data; boundary=----abc", u"------abc"},
                      DelimiterCase{u"multipart/form-data; boundary=abc, x", u"--abc"},
                      DelimiterCase{u"multipart/form-data; boundary= abc; x", u"--abc"},
                      DelimiterCase{u"multipart/form-data; boundary=abc ", u"--abc "},
                      DelimiterCase{u"multipart/form-data; Boundary=abc", u""},
                      DelimiterCase{u"text/plain; boundary=xyz", u"--xyz"},
                      DelimiterCase{u"multipart/form-data; boundary=", u"--"},
                      DelimiterCase{u"multipart/form-data; boundary=\"a b\"; charset=utf-8",
                                    u"--a b"},
                      DelimiterCase{u"multipart/form-data; boundary=\"abc", u"--ab"},
                      DelimiterCase{u"multipart/form-data; boundary=\"\"", u"--"},
                      DelimiterCase{u"multipart/form-data; boundary=\ta", u"--\ta"},
                      DelimiterCase{u"multipart/form-data", u""}));

TEST(DelimiterTest, ALoneQuoteIsAnInvalidArgument) {
  try {
    DelimiterOf(u"multipart/form-data; boundary=\"");
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), err::kInvalidArgument);
  }
}

std::string Param(const std::string& header, const char* name) {
  auto bytes =
      HeaderParam({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}, name);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct ParamCase {
  const char* header;
  const char* name;
  const char* value;
};

class HeaderParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(HeaderParamTest, ReadsTheQuotedValue) {
  EXPECT_EQ(Param(GetParam().header, GetParam().name), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderParamTest,
    ::testing::Values(
        ParamCase{"Content-Disposition: form-data; name=\"f1\"; filename=\"C:\\d\\a.txt\"\r\n\r\n",
                  "filename", "C:\\d\\a.txt"},
        ParamCase{"Content-Disposition: form-data; name=\"f1\"; filename=\"C:\\d\\a.txt\"\r\n\r\n",
                  "name", "f1"},
        // The name search also matches the tail of "filename".
        ParamCase{"Content-Disposition: form-data; filename=\"a.txt\"; name=\"f1\"\r\n\r\n", "name",
                  "a.txt"},
        ParamCase{"Content-Disposition: form-data; Name=\"f1\"\r\n\r\n", "name", ""},
        ParamCase{"Content-Disposition: form-data; name = \"f1\"\r\n\r\n", "name", ""},
        ParamCase{"Content-Disposition: form-data; name=f1\r\n\r\n", "name", ""},
        ParamCase{"Content-Disposition: form-data; name=\"\"\r\n\r\n", "name", ""},
        ParamCase{"Content-Disposition: form-data; filename=\"a\"b.txt\"\r\n\r\n", "filename", "a"},
        // With no closing quote on its line the value runs to the next quote of the block.
        ParamCase{"X: name=\"ab\r\nY: \"z\"\r\n\r\n", "name", "ab\r\nY: "}));

TEST(HeaderParamTest, NoClosingQuoteIsAnInvalidArgument) {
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
