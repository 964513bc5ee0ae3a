// What kelvo serve's log writes of a value a client sent: a control character (a CR LF
// that would start a forged line) or a backslash as \xHH, everything else as it came.
#include "http/log_sink.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace kelvo {
namespace {

struct EscapeCase {
  const char* what = "";
  std::string text = {};
  std::string want = {};
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.what; }

class LogEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscapeTest, ControlCharactersCannotForgeALine) {
  EXPECT_EQ(http::EscapedForLog(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LogEscapeTest,
    ::testing::Values(
        EscapeCase{.what = "a plain path", .text = "/files/a b.txt", .want = "/files/a b.txt"},
        EscapeCase{.what = "a line end in a path",
                   .text = "/x\r\nkelvo serve: forged",
                   .want = "/x\\x0d\\x0akelvo serve: forged"},
        EscapeCase{.what = "a backslash, so that an escape cannot be forged either",
                   .text = "a\\x0d",
                   .want = "a\\x5cx0d"},
        EscapeCase{.what = "a tab, a NUL and DEL",
                   .text = std::string("a\tb\0c\x7f", 6),
                   .want = "a\\x09b\\x00c\\x7f"},
        EscapeCase{.what = "UTF-8 bytes as they came",
                   .text = "na\xc3\xafve.txt",
                   .want = "na\xc3\xafve.txt"}),
    testing::CaseName<EscapeCase>);

}  // namespace
}  // namespace kelvo
