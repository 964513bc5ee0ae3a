// The API's names: the bytes a client sent, as UTF-8 when they are UTF-8 and through the
// code page (windows-1252) otherwise.
#include "web/api_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::web {
namespace {

// Feeds raw name bytes to NameUtf8 and compares the result with the expected UTF-8, one table row
// per test. Valid UTF-8 has to come back unchanged; anything else is converted byte by byte.
struct NameCase {
  const char* what;
  std::string bytes;
  std::string want;
};

// Lets GoogleTest show a case by its name instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

// One invalid sequence sends the whole name through the code page. The overlong C0 AF becomes
// U+00C0 and U+00AF, hence C3 80 C2 AF; in the surrogate case the byte 80 becomes the euro sign,
// E2 82 AC.
const NameCase kNameCases[] = {
    {.what = "ascii", .bytes = "notes.txt", .want = "notes.txt"},
    {.what = "utf8_two_bytes",
     .bytes = "r\xC3\xA9sum\xC3\xA9.pdf",
     .want = "r\xC3\xA9sum\xC3\xA9.pdf"},
    {.what = "utf8_four_bytes", .bytes = "\xF0\x9F\x93\x84.txt", .want = "\xF0\x9F\x93\x84.txt"},
    {.what = "windows_1252", .bytes = "caf\xE9.txt", .want = "caf\xC3\xA9.txt"},
    {.what = "windows_1252_euro", .bytes = "\x80.txt", .want = "\xE2\x82\xAC.txt"},
    {.what = "overlong_is_not_utf8", .bytes = "\xC0\xAF", .want = "\xC3\x80\xC2\xAF"},
    {.what = "surrogate_is_not_utf8",
     .bytes = "\xED\xA0\x80",
     .want = "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    {.what = "cut_sequence", .bytes = "a\xC3", .want = "a\xC3\x83"},
};

class ApiNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ApiNames, AsTheClientSentThem) { EXPECT_EQ(NameUtf8(GetParam().bytes), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Api, ApiNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace kelvo::web
