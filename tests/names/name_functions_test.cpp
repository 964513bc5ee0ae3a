#include "names/name_functions.h"

#include <gtest/gtest.h>

namespace kelvo::names {
namespace {

using Function = Text (*)(TextView);

struct NameCase {
  const char* function_name;
  Function function;
  Text name;
  Text expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.function_name << "(" << ToUtf8(c.name) << ")";
}

class NameFunctionTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameFunctionTest, TakesTheNameApart) {
  EXPECT_EQ(GetParam().function(GetParam().name), GetParam().expected);
}

const Text kLongest(32767, u'a');
const Text kTooLong = Text(32767, u'a') + u".txt";

INSTANTIATE_TEST_SUITE_P(
    Names, NameFunctionTest,
    ::testing::Values(
        NameCase{"StripExtension", StripExtension, u"report.final.doc", u"report.final"},
        NameCase{"StripExtension", StripExtension, u"readme", u"readme"},
        NameCase{"StripExtension", StripExtension, u".profile", u""},
        NameCase{"StripExtension", StripExtension, u"name.", u"name"},
        NameCase{"StripExtension", StripExtension, u"", u""},
        NameCase{"StripExtension", StripExtension, u"C:\\v1.2\\README", u"C:\\v1"},
        NameCase{"StripExtension", StripExtension, kLongest, kLongest},
        NameCase{"StripExtension", StripExtension, kTooLong, u""},
        NameCase{"GetExtension", GetExtension, u"archive.tar.GZ", u"GZ"},
        NameCase{"GetExtension", GetExtension, u"readme", u""},
        NameCase{"GetExtension", GetExtension, u"name.", u""},
        NameCase{"GetExtension", GetExtension, u".profile", u"profile"},
        NameCase{"GetExtension", GetExtension, u"C:\\v1.2\\README", u"2\\README"},
        NameCase{"GetExtension", GetExtension, kTooLong, u""},
        NameCase{"StripClientPath", StripClientPath, u"C:\\My Files\\photo.jpg", u"photo.jpg"},
        NameCase{"StripClientPath", StripClientPath, u"docs/notes.txt", u"notes.txt"},
        NameCase{"StripClientPath", StripClientPath, u"a/b\\c.txt", u"c.txt"},
        NameCase{"StripClientPath", StripClientPath, u"a\\b/c.txt", u"c.txt"},
        NameCase{"StripClientPath", StripClientPath, u"photo.jpg", u"photo.jpg"},
        NameCase{"StripClientPath", StripClientPath, u"C:\\temp\\", u""},
        NameCase{"StripClientPath", StripClientPath, u"C:name.txt", u"C:name.txt"},
        NameCase{"StripClientPath", StripClientPath, kLongest, kLongest},
        NameCase{"StripClientPath", StripClientPath, u"C:\\" + Text(32765, u'a'), u""}));

struct QueryCase {
  Text query;
  Text expected;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << ToUtf8(c.query); }

class QueryStringValueTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryStringValueTest, ReadsServerName1) {
  EXPECT_EQ(QueryStringValue(u"ServerName1", GetParam().query), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryStringValueTest,
    ::testing::Values(
        QueryCase{u"a=1&SERVERNAME1=x.txt&b=2", u"x.txt"},
        QueryCase{u"ServerName1=a&ServerName1=b", u"a"}, QueryCase{u"ServerName10=x", u""},
        QueryCase{u"ServerName10=x&ServerName1=y", u"y"},
        QueryCase{u"xServerName1=x.txt", u"x.txt"},
        QueryCase{u"xServerName1=a&ServerName1=b", u"a"}, QueryCase{u"ServerName1=", u""},
        QueryCase{u"ServerName1=&b=2", u""},
        QueryCase{u"ServerName1=my+file%21.txt", u"my file!.txt"},
        QueryCase{u"ServerName1=a%2Bb+c", u"a+b c"}, QueryCase{u"ServerName1=%41%42", u"AB"},
        QueryCase{u"ServerName1=%2541", u"%41"}, QueryCase{u"ServerName1=a%zzb", Text(u"a\0b", 3)},
        QueryCase{u"ServerName1=abc%4", u""}, QueryCase{u"ServerName1=abc%4&b=2", u""},
        QueryCase{u"ServerName1=abc%", u""},
        QueryCase{u"ServerName1=evil.asp%00.jpg", Text(u"evil.asp\0.jpg", 13)},
        QueryCase{u"ServerName1=..%5Cx.txt", u"..\\x.txt"}, QueryCase{u"ServerName1=a%2fb", u"a/b"},
        QueryCase{u"ServerName%31=x", u""}, QueryCase{u"ServerName1", u""}, QueryCase{u"", u""},
        QueryCase{u"ServerName1==x", u"=x"}, QueryCase{u"ServerName1=%E9t%E9", u"\u00e9t\u00e9"},
        QueryCase{u"ServerName1=%80%9f", u"\u20ac\u0178"},
        QueryCase{u"ServerName1=%C3%A9", u"\u00c3\u00a9"}));

struct ReplaceCase {
  Text text;
  Text find;
  Text replacement;
  Text expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << ToUtf8(c.text) << " find " << ToUtf8(c.find) << " by " << ToUtf8(c.replacement);
}

class ReplaceAndDecodeTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAndDecodeTest, ReplacesOrDecodes) {
  const auto& c = GetParam();
  EXPECT_EQ(ReplaceAndDecode(c.text, c.find, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReplaceAndDecodeTest,
    ::testing::Values(
        ReplaceCase{u"a++b", u"+", u" ", u"a  b"}, ReplaceCase{u"aXb", u"X", u"XX", u"aXXb"},
        ReplaceCase{u"XaX", u"X", u"", u"a"}, ReplaceCase{u"abab", u"ab", u"b", u"bb"},
        ReplaceCase{u"none", u"+", u" ", u"none"}, ReplaceCase{u"%41%42", u"%", u"HEX", u"AB"},
        ReplaceCase{u"%41%42", u"%", u"hex", u"AB"}, ReplaceCase{u"%41%42", u"%", u"Hex", u"AB"},
        ReplaceCase{u"%2541", u"%", u"HEX", u"%41"},
        ReplaceCase{u"a%zzb", u"%", u"HEX", Text(u"a\0b", 3)},
        ReplaceCase{u"%4z", u"%", u"HEX", u"\u0004"},
        ReplaceCase{u"%z4", u"%", u"HEX", Text(1, u'\0')},
        ReplaceCase{u"% 4", u"%", u"HEX", Text(1, u'\0')},
        ReplaceCase{u"%fF", u"%", u"HEX", u"\u00ff"}, ReplaceCase{u"%8D", u"%", u"HEX", u"\u008d"},
        ReplaceCase{u"abc%4", u"%", u"HEX", u""}, ReplaceCase{u"abc%", u"%", u"HEX", u""},
        ReplaceCase{u"%41abc%", u"%", u"HEX", u""}, ReplaceCase{u"a%", u"+", u"HEX", u"a%"},
        ReplaceCase{u"aXb", u"X", u"hexa", u"ahexab"}, ReplaceCase{u"abc", u"", u"x", u"abc"}));

}  // namespace
}  // namespace kelvo::names
