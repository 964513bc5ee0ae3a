/*
 * Calls five functions that cut up file names and query strings, and compares what each returns
 * with the exact text expected. The three name functions share one signature, so a single suite
 * reaches them through a function pointer; the query reader and the replacer have suites of their
 * own. A case struct holds one row of inputs with its expected result, the fixture hands that row
 * to the one test body of its suite, and PrintTo describes it when a check fails. Nothing is
 * carried from one row to the next, so rows can be added or removed freely.
 */
#include "names/name_functions.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace kelvo::names {
namespace {

using Function = Text (*)(TextView);

// One row for the three name functions. The function travels as a pointer together with its
// spelled name, because a pointer cannot print which function it holds. The two are kept in step
// by hand; if they differ, a failure is reported under the wrong function.
struct NameCase {
  const char* what = "";
  const char* function_name = "";
  // A row has to set this: the braces make it null by default, and the test body calls it without
  // a check.
  Function function{};
  Text name{};
  Text expected{};
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of NameCase; otherwise a failing row would be shown as raw bytes. The name goes through ToUtf8
// because a char stream cannot print UTF-16 text.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.function_name << "(" << ToUtf8(c.name) << ")";
}

class NameFunctionTest : public ::testing::TestWithParam<NameCase> {};

// Both extension functions work from the last dot in the whole text. "report.final.doc" gives the
// stem "report.final", "archive.tar.GZ" gives "GZ" with its case kept, and the dot of ".profile"
// leaves an empty stem and the extension "profile". Directories are not skipped: in
// "C:\v1.2\README" the last dot is the one in "v1.2", so the stem is "C:\v1" and the extension
// "2\README". A caller that wants the file's own extension has to remove the path first.
TEST_P(NameFunctionTest, TakesTheNameApart) {
  EXPECT_EQ(GetParam().function(GetParam().name), GetParam().expected);
}

// The longest text the rows expect to be handled. It has neither a dot nor a separator, so
// StripExtension and StripClientPath should give it back whole.
const Text kLongest(32767, u'a');
// Four characters longer than kLongest, 32771 in all, and with a dot on purpose. A plain search
// for the last dot would give 32767 letters as the stem and "txt" as the extension; the empty
// results expected of both functions therefore come from the length and not from a missing dot.
const Text kTooLong = Text(32767, u'a') + u".txt";

// StripClientPath keeps what follows the last slash or backslash, whichever comes later:
// "a/b\c.txt" and "a\b/c.txt" both give "c.txt", and "C:\temp\" gives an empty text. A colon does
// not end a directory, so "C:name.txt" comes back unchanged. The last row has 3 + 32765 = 32768
// characters, one more than kLongest. The part after its backslash would fit, yet the result is
// empty, so the limit applies to the whole input and not to the part that is kept.
INSTANTIATE_TEST_SUITE_P(
    Names, NameFunctionTest,
    ::testing::Values(NameCase{.what = "StripExtension of report.final.doc",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = u"report.final.doc",
                               .expected = u"report.final"},
                      NameCase{.what = "StripExtension of readme",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = u"readme",
                               .expected = u"readme"},
                      NameCase{.what = "StripExtension of .profile",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = u".profile",
                               .expected = u""},
                      NameCase{.what = "StripExtension of name.",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = u"name.",
                               .expected = u"name"},
                      NameCase{.what = "StripExtension of ",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = u"",
                               .expected = u""},
                      NameCase{.what = "StripExtension of C:\\v1.2\\README",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = u"C:\\v1.2\\README",
                               .expected = u"C:\\v1"},
                      NameCase{.what = "StripExtension of kLongest",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = kLongest,
                               .expected = kLongest},
                      NameCase{.what = "StripExtension of kTooLong",
                               .function_name = "StripExtension",
                               .function = StripExtension,
                               .name = kTooLong,
                               .expected = u""},
                      NameCase{.what = "GetExtension of archive.tar.GZ",
                               .function_name = "GetExtension",
                               .function = GetExtension,
                               .name = u"archive.tar.GZ",
                               .expected = u"GZ"},
                      NameCase{.what = "GetExtension of readme",
                               .function_name = "GetExtension",
                               .function = GetExtension,
                               .name = u"readme",
                               .expected = u""},
                      NameCase{.what = "GetExtension of name.",
                               .function_name = "GetExtension",
                               .function = GetExtension,
                               .name = u"name.",
                               .expected = u""},
                      NameCase{.what = "GetExtension of .profile",
                               .function_name = "GetExtension",
                               .function = GetExtension,
                               .name = u".profile",
                               .expected = u"profile"},
                      NameCase{.what = "GetExtension of C:\\v1.2\\README",
                               .function_name = "GetExtension",
                               .function = GetExtension,
                               .name = u"C:\\v1.2\\README",
                               .expected = u"2\\README"},
                      NameCase{.what = "GetExtension of kTooLong",
                               .function_name = "GetExtension",
                               .function = GetExtension,
                               .name = kTooLong,
                               .expected = u""},
                      NameCase{.what = "StripClientPath of C:\\My Files\\photo.jpg",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"C:\\My Files\\photo.jpg",
                               .expected = u"photo.jpg"},
                      NameCase{.what = "StripClientPath of docs/notes.txt",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"docs/notes.txt",
                               .expected = u"notes.txt"},
                      NameCase{.what = "StripClientPath of a/b\\c.txt",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"a/b\\c.txt",
                               .expected = u"c.txt"},
                      NameCase{.what = "StripClientPath of a\\b/c.txt",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"a\\b/c.txt",
                               .expected = u"c.txt"},
                      NameCase{.what = "StripClientPath of photo.jpg",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"photo.jpg",
                               .expected = u"photo.jpg"},
                      NameCase{.what = "StripClientPath of C:\\temp\\",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"C:\\temp\\",
                               .expected = u""},
                      NameCase{.what = "StripClientPath of C:name.txt",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"C:name.txt",
                               .expected = u"C:name.txt"},
                      NameCase{.what = "StripClientPath of kLongest",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = kLongest,
                               .expected = kLongest},
                      NameCase{.what = "StripClientPath of u\"C:\\\" + Text(32765, u'a')",
                               .function_name = "StripClientPath",
                               .function = StripClientPath,
                               .name = u"C:\\" + Text(32765, u'a'),
                               .expected = u""}),
    testing::SpelledCaseName<NameCase>);

// One query string and the value expected from it. The key is not part of the row, since the test
// body asks for the same one each time.
struct QueryCase {
  const char* what = "";
  Text query{};
  Text expected{};
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << ToUtf8(c.query); }

class QueryStringValueTest : public ::testing::TestWithParam<QueryCase> {};

// The key is found in any letter case, and the first match wins. An equals sign has to follow it
// at once, which is why "ServerName10=x" does not answer for ServerName1. The text before the key
// is not looked at, so "xServerName1=a&ServerName1=b" gives "a". Escapes in the key are not
// decoded before the search: "ServerName%31=x" finds nothing.
TEST_P(QueryStringValueTest, ReadsServerName1) {
  // A missing key, an empty value and a value with a cut-off escape all come back as empty text,
  // so a caller cannot tell them apart by the result.
  EXPECT_EQ(QueryStringValue(u"ServerName1", GetParam().query), GetParam().expected);
}

// Plus signs become blanks before the escapes are decoded: "a%2Bb+c" gives "a+b c", where the
// other order would turn the decoded plus into a blank too. Decoding is a single pass, so "%2541"
// stops at "%41". Each escape is one code page character and not a UTF-8 byte: "%80" is the euro
// sign, and "%C3%A9" gives two characters. The value ends at the ampersand first, so "abc%4&b=2"
// has a cut-off escape and comes out empty. Expected texts with a NUL need their length spelled
// out, as a literal alone would stop there.
INSTANTIATE_TEST_SUITE_P(
    Queries, QueryStringValueTest,
    ::testing::Values(
        QueryCase{.what = "a=1&SERVERNAME1=x.txt&b=2",
                  .query = u"a=1&SERVERNAME1=x.txt&b=2",
                  .expected = u"x.txt"},
        QueryCase{.what = "ServerName1=a&ServerName1=b",
                  .query = u"ServerName1=a&ServerName1=b",
                  .expected = u"a"},
        QueryCase{.what = "ServerName10=x", .query = u"ServerName10=x", .expected = u""},
        QueryCase{.what = "ServerName10=x&ServerName1=y",
                  .query = u"ServerName10=x&ServerName1=y",
                  .expected = u"y"},
        QueryCase{
            .what = "xServerName1=x.txt", .query = u"xServerName1=x.txt", .expected = u"x.txt"},
        QueryCase{.what = "xServerName1=a&ServerName1=b",
                  .query = u"xServerName1=a&ServerName1=b",
                  .expected = u"a"},
        QueryCase{.what = "ServerName1=", .query = u"ServerName1=", .expected = u""},
        QueryCase{.what = "ServerName1=&b=2", .query = u"ServerName1=&b=2", .expected = u""},
        QueryCase{.what = "ServerName1=my+file%21.txt",
                  .query = u"ServerName1=my+file%21.txt",
                  .expected = u"my file!.txt"},
        QueryCase{
            .what = "ServerName1=a%2Bb+c", .query = u"ServerName1=a%2Bb+c", .expected = u"a+b c"},
        QueryCase{.what = "ServerName1=%41%42", .query = u"ServerName1=%41%42", .expected = u"AB"},
        QueryCase{.what = "ServerName1=%2541", .query = u"ServerName1=%2541", .expected = u"%41"},
        QueryCase{.what = "ServerName1=a%zzb",
                  .query = u"ServerName1=a%zzb",
                  .expected = Text(u"a\0b", 3)},
        QueryCase{.what = "ServerName1=abc%4", .query = u"ServerName1=abc%4", .expected = u""},
        QueryCase{
            .what = "ServerName1=abc%4&b=2", .query = u"ServerName1=abc%4&b=2", .expected = u""},
        QueryCase{.what = "ServerName1=abc%", .query = u"ServerName1=abc%", .expected = u""},
        QueryCase{.what = "ServerName1=evil.asp%00.jpg",
                  .query = u"ServerName1=evil.asp%00.jpg",
                  .expected = Text(u"evil.asp\0.jpg", 13)},
        QueryCase{.what = "ServerName1=..%5Cx.txt",
                  .query = u"ServerName1=..%5Cx.txt",
                  .expected = u"..\\x.txt"},
        QueryCase{.what = "ServerName1=a%2fb", .query = u"ServerName1=a%2fb", .expected = u"a/b"},
        QueryCase{.what = "ServerName%31=x", .query = u"ServerName%31=x", .expected = u""},
        QueryCase{.what = "ServerName1", .query = u"ServerName1", .expected = u""},
        QueryCase{.what = "", .query = u"", .expected = u""},
        QueryCase{.what = "ServerName1==x", .query = u"ServerName1==x", .expected = u"=x"},
        QueryCase{.what = "ServerName1=%E9t%E9",
                  .query = u"ServerName1=%E9t%E9",
                  .expected = u"\u00e9t\u00e9"},
        QueryCase{.what = "ServerName1=%80%9f",
                  .query = u"ServerName1=%80%9f",
                  .expected = u"\u20ac\u0178"},
        QueryCase{.what = "ServerName1=%C3%A9",
                  .query = u"ServerName1=%C3%A9",
                  .expected = u"\u00c3\u00a9"}),
    testing::SpelledCaseName<QueryCase>);

// One call of ReplaceAndDecode with its result. The three inputs have the same type, so a row or
// call with two of them swapped still compiles; the field names in each row guard against that.
struct ReplaceCase {
  const char* what = "";
  Text text{};
  Text find{};
  // Either the text to put in place of each find, or the word HEX in any letter case, which
  // switches the call from replacing to decoding. Only the whole word does this: "hexa" is
  // inserted like other text, and "aXb" becomes "ahexab".
  Text replacement{};
  Text expected{};
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << ToUtf8(c.text) << " find " << ToUtf8(c.find) << " by " << ToUtf8(c.replacement);
}

class ReplaceAndDecodeTest : public ::testing::TestWithParam<ReplaceCase> {};

// In decoding mode, find marks the start of an escape and the next two characters are read as a
// hexadecimal number. Reading stops at the first character that is no digit: "%4z" gives 4, while
// "%z4" and "% 4" give 0, which still puts a NUL in the result. If fewer than two characters
// follow a mark, the whole result is empty, even when earlier escapes were complete, as in
// "%41abc%".
TEST_P(ReplaceAndDecodeTest, ReplacesOrDecodes) {
  const auto& c = GetParam();
  EXPECT_EQ(ReplaceAndDecode(c.text, c.find, c.replacement), c.expected);
}

// Replacing goes on behind the inserted text, so "XX" for "X" turns "aXb" into "aXXb" and ends,
// although the new text contains what is searched for. An empty find leaves the text as it is; it
// would otherwise match at each position. The mark for decoding is whatever find holds: with "+"
// as the mark, the lone percent sign in "a%" is ordinary text and does not empty the result.
INSTANTIATE_TEST_SUITE_P(Texts, ReplaceAndDecodeTest,
                         ::testing::Values(ReplaceCase{.what = "a++b with   for +",
                                                       .text = u"a++b",
                                                       .find = u"+",
                                                       .replacement = u" ",
                                                       .expected = u"a  b"},
                                           ReplaceCase{.what = "aXb with XX for X",
                                                       .text = u"aXb",
                                                       .find = u"X",
                                                       .replacement = u"XX",
                                                       .expected = u"aXXb"},
                                           ReplaceCase{.what = "XaX with  for X",
                                                       .text = u"XaX",
                                                       .find = u"X",
                                                       .replacement = u"",
                                                       .expected = u"a"},
                                           ReplaceCase{.what = "abab with b for ab",
                                                       .text = u"abab",
                                                       .find = u"ab",
                                                       .replacement = u"b",
                                                       .expected = u"bb"},
                                           ReplaceCase{.what = "none with   for +",
                                                       .text = u"none",
                                                       .find = u"+",
                                                       .replacement = u" ",
                                                       .expected = u"none"},
                                           ReplaceCase{.what = "%41%42 with HEX for %",
                                                       .text = u"%41%42",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u"AB"},
                                           ReplaceCase{.what = "%41%42 with hex for %",
                                                       .text = u"%41%42",
                                                       .find = u"%",
                                                       .replacement = u"hex",
                                                       .expected = u"AB"},
                                           ReplaceCase{.what = "%41%42 with Hex for %",
                                                       .text = u"%41%42",
                                                       .find = u"%",
                                                       .replacement = u"Hex",
                                                       .expected = u"AB"},
                                           ReplaceCase{.what = "%2541 with HEX for %",
                                                       .text = u"%2541",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u"%41"},
                                           ReplaceCase{.what = "a%zzb with HEX for %",
                                                       .text = u"a%zzb",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = Text(u"a\0b", 3)},
                                           ReplaceCase{.what = "%4z with HEX for %",
                                                       .text = u"%4z",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u"\u0004"},
                                           ReplaceCase{.what = "%z4 with HEX for %",
                                                       .text = u"%z4",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = Text(1, u'\0')},
                                           ReplaceCase{.what = "% 4 with HEX for %",
                                                       .text = u"% 4",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = Text(1, u'\0')},
                                           ReplaceCase{.what = "%fF with HEX for %",
                                                       .text = u"%fF",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u"\u00ff"},
                                           ReplaceCase{.what = "%8D with HEX for %",
                                                       .text = u"%8D",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u"\u008d"},
                                           ReplaceCase{.what = "abc%4 with HEX for %",
                                                       .text = u"abc%4",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u""},
                                           ReplaceCase{.what = "abc% with HEX for %",
                                                       .text = u"abc%",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u""},
                                           ReplaceCase{.what = "%41abc% with HEX for %",
                                                       .text = u"%41abc%",
                                                       .find = u"%",
                                                       .replacement = u"HEX",
                                                       .expected = u""},
                                           ReplaceCase{.what = "a% with HEX for +",
                                                       .text = u"a%",
                                                       .find = u"+",
                                                       .replacement = u"HEX",
                                                       .expected = u"a%"},
                                           ReplaceCase{.what = "aXb with hexa for X",
                                                       .text = u"aXb",
                                                       .find = u"X",
                                                       .replacement = u"hexa",
                                                       .expected = u"ahexab"},
                                           ReplaceCase{.what = "abc with x for ",
                                                       .text = u"abc",
                                                       .find = u"",
                                                       .replacement = u"x",
                                                       .expected = u"abc"}),
                         testing::SpelledCaseName<ReplaceCase>);

}  // namespace
}  // namespace kelvo::names
