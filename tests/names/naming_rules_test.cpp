/*
 * Follows an uploaded file's name through NamingRules: the extension filter, the cleaning of a
 * name asked for in the query, the choice of the stored name, and the final verdict on it. Except
 * for CleanServerName, which needs no object, a test fills a fresh NamingRules with its lists,
 * prefix and suffix and only then asks it something. ResolveStoredName returns a StoredName, and
 * IsSafeToStore judges that result against the same rules. The expected verdicts depend on who
 * chose the name: one from the request has to pass many checks, one from the page's saved list far
 * fewer.
 */
#include "names/naming_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/automation/failure.h"
#include "support/case_name.h"

namespace kelvo::names {
namespace {

// The extension list a case sets up: unset, or set by one or more calls in order.
using ListCalls = std::optional<std::vector<std::vector<Variant>>>;

// Builds the rules for one row. An unset optional skips SetExtensionList altogether, which is not
// the same as one call without arguments: the first accepts no real extension, the second accepts
// them all. Calls are replayed in order, because a later one replaces the list of an earlier one.
NamingRules RulesWith(const ListCalls& calls, std::int16_t reject_empty) {
  NamingRules rules;
  rules.reject_empty_extension = reject_empty;
  if (calls) {
    for (const auto& args : *calls) rules.SetExtensionList(args);
  }
  return rules;
}

// One set-up with the names it should let through and those it should refuse. Either list may be
// empty, and then that side checks nothing.
struct ExtensionCase {
  const char* what = "";
  ListCalls calls{};
  std::int16_t reject_empty{};
  std::vector<Text> accepted{};
  std::vector<Text> refused{};
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.what; }

class ExtensionFilterTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionFilterTest, AcceptsAndRefuses) {
  const auto& c = GetParam();
  NamingRules rules = RulesWith(c.calls, c.reject_empty);
  // The name is added to the message because several names share one row, and the row's
  // description alone would not tell which of them failed.
  for (const auto& name : c.accepted) EXPECT_TRUE(rules.IsExtensionAllowed(name)) << ToUtf8(name);
  for (const auto& name : c.refused) EXPECT_FALSE(rules.IsExtensionAllowed(name)) << ToUtf8(name);
}

ListCalls Calls(std::vector<std::vector<Variant>> calls) { return calls; }
// Wraps one argument list as one call. With no arguments it still stands for a call, so the
// optional is set and holds a single empty list.
ListCalls OneCall(std::vector<Variant> args) { return Calls({std::move(args)}); }

// SetExtensionList is not called at all. Only a name without an extension can pass then, and only
// if empty extensions are allowed.
const ListCalls kUnset = std::nullopt;
// One call without arguments, which opens the filter to each extension that is not empty.
const ListCalls kEvery = OneCall({});

// List entries and the name's extension are compared whole and in lower case: "JPG" accepts
// "Holiday.Jpg" but not "a.jpeg". Blanks count, and numbers are compared as their text, so
// Long(-12) accepts "a.-12". An extension starts after the last dot and thus holds no dot itself,
// which is why the entries ".jpg" and "*.jpg" match nothing. The filter takes the text as given,
// path included: "C:\v1.2\README" has the extension "2\README". That is refused by a "txt" list
// even with empty extensions allowed, and accepted by the open list even without.
INSTANTIATE_TEST_SUITE_P(
    Lists, ExtensionFilterTest,
    ::testing::Values(ExtensionCase{.what = "unset list, empty refused",
                                    .calls = kUnset,
                                    .reject_empty = -1,
                                    .accepted = {},
                                    .refused = {u"photo.jpg", u"README", u"notes."}},
                      ExtensionCase{.what = "unset list, empty allowed",
                                    .calls = kUnset,
                                    .reject_empty = 0,
                                    .accepted = {u"README", u"notes."},
                                    .refused = {u"photo.jpg"}},
                      ExtensionCase{.what = "every extension",
                                    .calls = kEvery,
                                    .reject_empty = -1,
                                    .accepted = {u"photo.jpg", u"a.EXE", u"x.tar.gz"},
                                    .refused = {u"README", u"notes."}},
                      ExtensionCase{.what = "every extension, empty allowed",
                                    .calls = kEvery,
                                    .reject_empty = 0,
                                    .accepted = {u"photo.jpg", u"README"},
                                    .refused = {}},
                      // Only exactly -1 refuses an empty extension; any other value lets it pass.
                      ExtensionCase{.what = "every extension, reject 1",
                                    .calls = kEvery,
                                    .reject_empty = 1,
                                    .accepted = {u"README"},
                                    .refused = {}},
                      ExtensionCase{.what = "jpg and gif",
                                    .calls = OneCall({Variant(u"JPG"), Variant(u"gif")}),
                                    .reject_empty = -1,
                                    .accepted = {u"Holiday.Jpg", u"x.GIF", u"archive.tar.gif"},
                                    .refused = {u"a.jpeg", u"gif", u"a.png"}},
                      ExtensionCase{.what = "leading dot never matches",
                                    .calls = OneCall({Variant(u".jpg")}),
                                    .reject_empty = -1,
                                    .accepted = {},
                                    .refused = {u"a.jpg", u"a..jpg"}},
                      ExtensionCase{.what = "star inside an entry is plain",
                                    .calls = OneCall({Variant(u"*.jpg")}),
                                    .reject_empty = -1,
                                    .accepted = {},
                                    .refused = {u"a.jpg"}},
                      ExtensionCase{.what = "blanks are kept",
                                    .calls = OneCall({Variant(u" jpg")}),
                                    .reject_empty = -1,
                                    .accepted = {u"a. jpg"},
                                    .refused = {u"a.jpg"}},
                      ExtensionCase{.what = "each call replaces the list",
                                    .calls = Calls({{}, {Variant(u"jpg")}}),
                                    .reject_empty = -1,
                                    .accepted = {u"a.jpg", u"B.JPG"},
                                    .refused = {u"a.gif", u"a.jpg.gif"}},
                      ExtensionCase{.what = "client directories count",
                                    .calls = OneCall({Variant(u"txt")}),
                                    .reject_empty = 0,
                                    .accepted = {},
                                    .refused = {u"C:\\v1.2\\README"}},
                      ExtensionCase{.what = "client directories under star",
                                    .calls = kEvery,
                                    .reject_empty = -1,
                                    .accepted = {u"C:\\v1.2\\README"},
                                    .refused = {}},
                      ExtensionCase{.what = "numbers as text",
                                    .calls = OneCall({Variant::Integer(7), Variant::Long(-12)}),
                                    .reject_empty = -1,
                                    .accepted = {u"a.7", u"a.-12"},
                                    .refused = {u"a.8"}},
                      ExtensionCase{.what = "code page letters lowered",
                                    .calls = OneCall({Variant(u"\u00c9T\u0160")}),
                                    .reject_empty = -1,
                                    .accepted = {u"a.\u00e9t\u0161", u"a.\u00c9T\u0160"},
                                    .refused = {u"a.et"}}),
    testing::CaseName<ExtensionCase>);

// SetExtensionList is not all or nothing. It converts and stores the arguments one at a time, so a
// failure leaves a shortened list behind, and a caller that catches the Failure goes on with that
// list. Null and an array fail with different numbers, hence the two cases.
TEST(ExtensionListTest, ANullArgumentRaisesAndKeepsTheArgumentsBeforeIt) {
  struct Case {
    Variant bad;
    std::int32_t number;
  };
  for (const auto& c : {Case{Variant::Null(), err::kInvalidUseOfNull},
                        Case{Variant::Array({Variant(u"jpg")}), err::kTypeMismatch}}) {
    NamingRules rules;
    // The bad value stands third of four, so that the test sees both sides of it: two arguments
    // already stored and one that is not reached.
    std::vector<Variant> args = {Variant(u"JPG"), Variant::Integer(3), c.bad, Variant(u"gif")};
    try {
      rules.SetExtensionList(args);
      // Reached only if nothing was thrown. The try block is used in place of EXPECT_THROW because
      // the number inside the Failure has to be compared as well.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), c.number);
    }
    // "JPG" was stored in lower case and the integer 3 as text. The "gif" behind the failure is
    // missing, so the two filter checks below give opposite answers.
    EXPECT_EQ(rules.extension_list(), (std::vector<Text>{u"jpg", u"3"}));
    EXPECT_TRUE(rules.IsExtensionAllowed(u"a.JPG"));
    EXPECT_FALSE(rules.IsExtensionAllowed(u"a.gif"));
  }
}

// Saved names keep their letters and case, unlike list entries, which are lowered. Positions count
// from 0. A position outside the list, negative or too large, gives an empty text and does not
// raise, so it looks the same as an entry that is empty.
TEST(SavedNamesTest, HoldTheArgumentsAsTheyAre) {
  NamingRules rules;
  EXPECT_EQ(rules.SavedNameAt(0), u"");
  rules.SetSavedNames(
      std::vector<Variant>{Variant(u""), Variant(u"Two.TXT"), Variant::Integer(42)});
  EXPECT_EQ(rules.SavedNameAt(0), u"");
  EXPECT_EQ(rules.SavedNameAt(1), u"Two.TXT");
  EXPECT_EQ(rules.SavedNameAt(2), u"42");
  EXPECT_EQ(rules.SavedNameAt(3), u"");
  EXPECT_EQ(rules.SavedNameAt(-1), u"");
  EXPECT_EQ(rules.SavedNameAt(INT16_MAX), u"");
  // No argument leaves the list as it was.
  rules.SetSavedNames({});
  // This differs from SetExtensionList, where a call without arguments does change the rules.
  EXPECT_EQ(rules.SavedNameAt(1), u"Two.TXT");
  // A failing argument leaves the arguments before it.
  EXPECT_THROW(rules.SetSavedNames(std::vector<Variant>{Variant(u"a.dat"), Variant::Null()}),
               Failure);
  // The three names from before are gone as well: the failed call had already begun a new list and
  // did not restore the old one.
  EXPECT_EQ(rules.saved_names(), (std::vector<Text>{u"a.dat"}));
}

struct CleanCase {
  const char* what = "";
  Text requested{};
  Text expected{};
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << ToUtf8(c.requested); }

class CleanServerNameTest : public ::testing::TestWithParam<CleanCase> {};

// CleanServerName returns either the cleaned name or an empty text for a refusal. A refusal is
// therefore not an error, and ResolveStoredName can treat it like a query without a name.
TEST_P(CleanServerNameTest, StripsQuotesAndRefusesCharacters) {
  EXPECT_EQ(NamingRules::CleanServerName(GetParam().requested), GetParam().expected);
}

// One pair of double quotes is removed first, then one pair of apostrophes, and only then are
// characters refused. The order shows in the mixed rows: "'x.txt'" inside double quotes loses both
// pairs, while the reverse nesting loses only the apostrophes and is refused for the double quotes
// left over. A second pair of apostrophes stays, as an apostrophe is a permitted character. A
// question mark, blanks, a NUL and ".." pass here too, so a result that is not empty still needs
// IsSafeToStore.
INSTANTIATE_TEST_SUITE_P(
    Names, CleanServerNameTest,
    ::testing::Values(
        CleanCase{
            .what = "\"quoted.txt\"", .requested = u"\"quoted.txt\"", .expected = u"quoted.txt"},
        CleanCase{.what = "'x.txt'", .requested = u"'x.txt'", .expected = u"x.txt"},
        CleanCase{.what = "\"'x.txt'\"", .requested = u"\"'x.txt'\"", .expected = u"x.txt"},
        CleanCase{.what = "'\"x.txt\"'", .requested = u"'\"x.txt\"'", .expected = u""},
        CleanCase{.what = "\"\"x.txt\"\"", .requested = u"\"\"x.txt\"\"", .expected = u""},
        CleanCase{.what = "''x.txt''", .requested = u"''x.txt''", .expected = u"'x.txt'"},
        CleanCase{.what = "\"\"", .requested = u"\"\"", .expected = u""},
        CleanCase{.what = "", .requested = u"", .expected = u""},
        CleanCase{.what = "..\\x.txt", .requested = u"..\\x.txt", .expected = u""},
        CleanCase{.what = "a/b", .requested = u"a/b", .expected = u""},
        CleanCase{.what = "a:b", .requested = u"a:b", .expected = u""},
        CleanCase{.what = "a|b", .requested = u"a|b", .expected = u""},
        CleanCase{.what = "a>b", .requested = u"a>b", .expected = u""},
        CleanCase{.what = "a<b", .requested = u"a<b", .expected = u""},
        CleanCase{.what = "a*b", .requested = u"a*b", .expected = u""},
        CleanCase{.what = "a\"b", .requested = u"a\"b", .expected = u""},
        CleanCase{.what = "a?b", .requested = u"a?b", .expected = u"a?b"},
        CleanCase{.what = " a b ", .requested = u" a b ", .expected = u" a b "},
        CleanCase{.what = "Text(u\"a\0b\", 3)",
                  .requested = Text(u"a\0b", 3),
                  .expected = Text(u"a\0b", 3)},
        CleanCase{.what = "..", .requested = u"..", .expected = u".."},
        CleanCase{.what = "\"x", .requested = u"\"x", .expected = u""},
        CleanCase{.what = "x'", .requested = u"x'", .expected = u"x'"}),
    testing::SpelledCaseName<CleanCase>);

// A single quote character is the first and the last character at once, so there is no pair to
// remove, and the call raises. Two double quotes are a pair and give an empty text. The third
// input loses its double quotes first and then fails on the apostrophe that remains.
TEST(CleanServerNameTest, ALoneQuoteIsAnInvalidArgument) {
  for (const Text& lone : {Text(u"\""), Text(u"'"), Text(u"\"'\"")}) {
    try {
      NamingRules::CleanServerName(lone);
      ADD_FAILURE() << "no failure for " << ToUtf8(lone);
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), err::kInvalidArgument);
    }
  }
}

// One upload: what the request sends, what the page has set, and the four values that
// ResolveStoredName should work out from them.
struct ResolveCase {
  const char* what = "";
  Text client{};
  // Number of the file input, counted from 1. It picks the saved name at position n - 1 and the
  // query key ServerName followed by n, so 2 reads the second saved name and ServerName2.
  std::int16_t n{};
  Text query{};
  std::vector<Variant> saved{};
  Text prefix{};
  Text suffix{};
  Text name{};
  // The value after cleaning, not the raw one: "%22quoted.txt%22" is kept as "quoted.txt". It is
  // empty if the value was refused, and also if a saved name won, even with a usable value in the
  // query.
  Text query_value{};
  // False only if the name came from the saved list. A client name counts as chosen by the
  // request, just like a query value.
  bool from_request{};
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.what; }

class ResolveStoredNameTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveStoredNameTest, NamesTheFile) {
  const auto& c = GetParam();
  NamingRules rules;
  // With no arguments this changes nothing, so a row without saved names works on the empty list
  // of a fresh object.
  rules.SetSavedNames(c.saved);
  rules.prefix = c.prefix;
  rules.suffix = c.suffix;
  StoredName stored = rules.ResolveStoredName(c.client, c.n, c.query, u"C:\\up\\");
  EXPECT_EQ(stored.name, c.name);
  // The path is the directory directly followed by the name. No separator is added, so the
  // directory has to end with one, and an empty name leaves the directory itself as the path.
  EXPECT_EQ(stored.path, u"C:\\up\\" + c.name);
  EXPECT_EQ(stored.query_value, c.query_value);
  EXPECT_EQ(stored.from_request, c.from_request);
}

// An entry is taken from the saved list first, then from the query, then from the client name
// without its path; an empty or refused one hands over to the next. "..%5Cx.txt" decodes to a name
// with a backslash, is refused, and "c.jpg" is used. The prefix goes on before the suffix is
// placed at the last dot: "v1." and "README" make "v1.README", and "_x" turns that into
// "v1_x.README". With a suffix, a name without a dot gains one at its end, "u_README_v2."; without
// a suffix an empty name stays empty.
INSTANTIATE_TEST_SUITE_P(Sources, ResolveStoredNameTest,
                         ::testing::Values(ResolveCase{.what = "saved name wins",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1=q.txt",
                                                       .saved = {Variant(u"first.dat")},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"first.dat",
                                                       .query_value = u"",
                                                       .from_request = false},
                                           ResolveCase{.what = "query value next",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1=q.txt",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"q.txt",
                                                       .query_value = u"q.txt",
                                                       .from_request = true},
                                           ResolveCase{.what = "client name last",
                                                       .client = u"C:\\pics\\c.jpg",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"c.jpg",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "other number's key",
                                                       .client = u"c.jpg",
                                                       .n = 2,
                                                       .query = u"ServerName1=q.txt",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"c.jpg",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{
                                               .what = "tenth file input",
                                               .client = u"c.jpg",
                                               .n = 10,
                                               .query = u"ServerName1=a.txt&ServerName10=j.txt",
                                               .saved = {},
                                               .prefix = u"",
                                               .suffix = u"",
                                               .name = u"j.txt",
                                               .query_value = u"j.txt",
                                               .from_request = true},
                                           ResolveCase{.what = "empty saved entry",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1=q.txt",
                                                       .saved = {Variant(u""), Variant(u"two.txt")},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"q.txt",
                                                       .query_value = u"q.txt",
                                                       .from_request = true},
                                           ResolveCase{.what = "second saved entry",
                                                       .client = u"c.jpg",
                                                       .n = 2,
                                                       .query = u"",
                                                       .saved = {Variant(u""), Variant(u"two.txt")},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"two.txt",
                                                       .query_value = u"",
                                                       .from_request = false},
                                           ResolveCase{.what = "beyond the saved list",
                                                       .client = u"c.jpg",
                                                       .n = 3,
                                                       .query = u"",
                                                       .saved = {Variant(u""), Variant(u"two.txt")},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"c.jpg",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "double quotes",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1=%22quoted.txt%22",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"quoted.txt",
                                                       .query_value = u"quoted.txt",
                                                       .from_request = true},
                                           ResolveCase{.what = "apostrophes",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1='x.txt'",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"x.txt",
                                                       .query_value = u"x.txt",
                                                       .from_request = true},
                                           ResolveCase{.what = "escaped backslash refused",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1=..%5Cx.txt",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"c.jpg",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "escaped colon refused",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1=a%3Ab",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"c.jpg",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "question mark passes",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"ServerName1=a%3Fb",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"a?b",
                                                       .query_value = u"a?b",
                                                       .from_request = true},
                                           ResolveCase{.what = "saved names pass as they are",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {Variant(u"'sub\\x:y'")},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"'sub\\x:y'",
                                                       .query_value = u"",
                                                       .from_request = false},
                                           ResolveCase{.what = "prefix and suffix",
                                                       .client = u"photo.jpg",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {},
                                                       .prefix = u"u_",
                                                       .suffix = u"_v2",
                                                       .name = u"u_photo_v2.jpg",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "suffix on no extension",
                                                       .client = u"README",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {},
                                                       .prefix = u"u_",
                                                       .suffix = u"_v2",
                                                       .name = u"u_README_v2.",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "suffix on a dot name",
                                                       .client = u".htaccess",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {},
                                                       .prefix = u"u_",
                                                       .suffix = u"_v2",
                                                       .name = u"u__v2.htaccess",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "dot in the prefix",
                                                       .client = u"README",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {},
                                                       .prefix = u"v1.",
                                                       .suffix = u"_x",
                                                       .name = u"v1_x.README",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "prefix alone",
                                                       .client = u"a.b.txt",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {},
                                                       .prefix = u"pre-",
                                                       .suffix = u"",
                                                       .name = u"pre-a.b.txt",
                                                       .query_value = u"",
                                                       .from_request = true},
                                           ResolveCase{.what = "prefix on a saved name",
                                                       .client = u"c.jpg",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {Variant(u"s.dat")},
                                                       .prefix = u"u_",
                                                       .suffix = u"_v2",
                                                       .name = u"u_s_v2.dat",
                                                       .query_value = u"",
                                                       .from_request = false},
                                           ResolveCase{.what = "client name ends with a separator",
                                                       .client = u"C:\\dir\\",
                                                       .n = 1,
                                                       .query = u"",
                                                       .saved = {},
                                                       .prefix = u"",
                                                       .suffix = u"",
                                                       .name = u"",
                                                       .query_value = u"",
                                                       .from_request = true}),
                         testing::CaseName<ResolveCase>);

// The escapes are decoded before the name is cleaned, so %22 and %27 arrive as a lone quote. The
// Failure of CleanServerName passes through ResolveStoredName; unlike a refused name, it does not
// fall back to "c.jpg".
TEST(ResolveStoredNameTest, ALoneQuoteInTheQueryRaises) {
  NamingRules rules;
  for (const Text& query : {Text(u"ServerName1=%22"), Text(u"ServerName1=%27")}) {
    try {
      rules.ResolveStoredName(u"c.jpg", 1, query, u"C:\\up\\");
      ADD_FAILURE() << "no failure for " << ToUtf8(query);
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), err::kInvalidArgument);
    }
  }
}

// A name chosen by the request, with what the upload must do with it under the list
// "*" and RejectEmptyExtension true.
struct SafetyCase {
  const char* what = "";
  Text client{};
  Text query{};
  bool safe{};
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.what; }

class SafeToStoreTest : public ::testing::TestWithParam<SafetyCase> {};

// Resolves first and judges afterwards, since the verdict is about the name that came out and not
// about the raw input. No saved names are set, so each row's name comes from its query or its
// client name.
TEST_P(SafeToStoreTest, JudgesTheRequestedName) {
  const auto& c = GetParam();
  NamingRules rules;
  // Opens the list, so that no row fails merely for an extension that is not on it. The flag for
  // empty extensions is not set here; the rows rely on its starting value, which refuses them.
  rules.SetExtensionList({});
  StoredName stored = rules.ResolveStoredName(c.client, 1, c.query, u"C:\\up\\");
  EXPECT_EQ(rules.IsSafeToStore(stored), c.safe) << ToUtf8(stored.name);
}

// This check has to catch what cleaning lets pass, such as "?" and NUL, and what a client name may
// hold, which is not cleaned at all. "README" is refused here although the filter takes its full
// path, because the path is gone by now. Device names are recognised in any case and with blanks
// before the dot, but only whole: "COM1 .txt" is refused, "com10.txt" is not. The length limit
// lies between 251 + 4 = 255 and 256. An empty name, "." and ".." pass despite their missing
// extension, as their paths mean directories.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeToStoreTest,
    ::testing::Values(
        SafetyCase{
            .what = "plain client name", .client = u"C:\\x\\photo.jpg", .query = u"", .safe = true},
        SafetyCase{.what = "plain query value",
                   .client = u"c.jpg",
                   .query = u"ServerName1=a%20b.txt",
                   .safe = true},
        SafetyCase{.what = "question mark from an escape",
                   .client = u"c.jpg",
                   .query = u"ServerName1=a%3Fb.txt",
                   .safe = false},
        SafetyCase{.what = "control character from an escape",
                   .client = u"c.jpg",
                   .query = u"ServerName1=a%1Fb.txt",
                   .safe = false},
        SafetyCase{
            .what = "tab in the client name", .client = u"a\tb.txt", .query = u"", .safe = false},
        SafetyCase{.what = "asterisk in the client name",
                   .client = u"a*b.txt",
                   .query = u"",
                   .safe = false},
        SafetyCase{
            .what = "bar in the client name", .client = u"a|b.txt", .query = u"", .safe = false},
        SafetyCase{.what = "angle brackets in the client name",
                   .client = u"<a>.txt",
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "double quote in the client name",
                   .client = u"a\"b.txt",
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "question mark in the client name",
                   .client = u"a?b.txt",
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "NUL from an escape",
                   .client = u"c.jpg",
                   .query = u"ServerName1=evil.asp%00.jpg",
                   .safe = false},
        SafetyCase{.what = "NUL in the client name",
                   .client = Text(u"evil.asp\0.jpg", 13),
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "drive prefix", .client = u"C:evil.txt", .query = u"", .safe = false},
        SafetyCase{
            .what = "stream name", .client = u"evil.asp::$DATA.jpg", .query = u"", .safe = false},
        SafetyCase{.what = "extension-less name under a dotted path",
                   .client = u"C:\\v1.2\\README",
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "trailing dot",
                   .client = u"c.jpg",
                   .query = u"ServerName1=evil.asp.",
                   .safe = false},
        SafetyCase{.what = "trailing blank", .client = u"evil.asp ", .query = u"", .safe = false},
        SafetyCase{.what = "device name", .client = u"nul.jpg", .query = u"", .safe = false},
        SafetyCase{
            .what = "device name with blanks", .client = u"COM1 .txt", .query = u"", .safe = false},
        SafetyCase{.what = "not a device", .client = u"console.txt", .query = u"", .safe = true},
        SafetyCase{
            .what = "not a device number", .client = u"com10.txt", .query = u"", .safe = true},
        SafetyCase{.what = "an upload's working-file prefix",
                   .client = u"~kelvo-0123.tmp",
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "the working-file prefix in capitals",
                   .client = u"C:\\x\\~KELVO-a.jpg",
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "the working-file prefix in the query",
                   .client = u"c.jpg",
                   .query = u"ServerName1=~kelvo-x.jpg",
                   .safe = false},
        SafetyCase{.what = "the working-file prefix inside a name",
                   .client = u"my~kelvo-x.jpg",
                   .query = u"",
                   .safe = true},
        SafetyCase{.what = "outside the code page",
                   .client = u"c.jpg",
                   .query = u"ServerName1=\uff0e\uff0e\uff3cx.txt",
                   .safe = false},
        SafetyCase{.what = "255 characters",
                   .client = Text(251, u'a') + u".txt",
                   .query = u"",
                   .safe = true},
        SafetyCase{.what = "256 characters",
                   .client = Text(252, u'a') + u".txt",
                   .query = u"",
                   .safe = false},
        SafetyCase{.what = "empty name meets the directory",
                   .client = u"C:\\dir\\",
                   .query = u"",
                   .safe = true},
        SafetyCase{
            .what = "dot meets the directory", .client = u"C:\\dir\\.", .query = u"", .safe = true},
        SafetyCase{.what = "dot dot meets the directory",
                   .client = u"C:\\a.b\\..",
                   .query = u"",
                   .safe = true}),
    testing::CaseName<SafetyCase>);

// A stored name that starts with the reserved prefix, whichever source made it.
struct ReservedCase {
  // The defaults describe an ordinary upload that is refused, so a row names only the source that
  // brings in the reserved prefix, and the rows that should pass say so.
  const char* what = "";
  Text client = u"photo.jpg";
  Text query{};
  Text prefix{};
  Text suffix{};
  std::vector<Variant> saved{};
  bool safe = false;
};

void PrintTo(const ReservedCase& c, std::ostream* os) { *os << c.what; }

class ReservedStoredNameTest : public ::testing::TestWithParam<ReservedCase> {};

// Here the page's own prefix, suffix and saved names are judged too. The reserved prefix is the
// check that they have to pass like a name from the request.
TEST_P(ReservedStoredNameTest, IsRefusedFromEverySource) {
  const auto& c = GetParam();
  NamingRules rules;
  rules.SetExtensionList({});
  rules.prefix = c.prefix;
  rules.suffix = c.suffix;
  if (!c.saved.empty()) rules.SetSavedNames(c.saved);
  StoredName stored = rules.ResolveStoredName(c.client, 1, c.query, u"C:\\up\\");
  EXPECT_EQ(rules.IsSafeToStore(stored), c.safe) << ToUtf8(stored.name);
}

// The finished name is what counts, not its parts: "~kelv" and "o-h.jpg" are harmless alone but
// join to "~kelvo-h.jpg", and a suffix on ".jpg" becomes the start of the name because the stem is
// empty. Only the part after the last separator is compared. So "sub\~kelvo-a.txt" is refused,
// while the prefix "~kelvo-dir\" gives a file called "photo.jpg" and passes. In the last row the
// text stands behind "photo", not at the start.
INSTANTIATE_TEST_SUITE_P(
    Sources, ReservedStoredNameTest,
    ::testing::Values(
        ReservedCase{.what = "the client name", .client = u"~kelvo-h.jpg"},
        ReservedCase{.what = "a ServerName value", .query = u"ServerName1=~Kelvo-h.jpg"},
        ReservedCase{.what = "the page's prefix", .prefix = u"~kelvo-"},
        ReservedCase{.what = "prefix and name together", .client = u"o-h.jpg", .prefix = u"~kelv"},
        ReservedCase{
            .what = "the page's suffix on an empty stem", .client = u".jpg", .suffix = u"~kelvo-x"},
        ReservedCase{.what = "the page's saved name", .saved = {Variant(u"~KELVO-backup.tar")}},
        ReservedCase{.what = "a saved name in a folder", .saved = {Variant(u"sub\\~kelvo-a.txt")}},
        ReservedCase{.what = "a prefix that is a folder of that name",
                     .prefix = u"~kelvo-dir\\",
                     .safe = true},
        ReservedCase{.what = "a suffix after a plain stem", .suffix = u"~kelvo-x", .safe = true}),
    testing::CaseName<ReservedCase>);

// The filter has to look at the name as requested, before prefix and suffix are added, and without
// the client's directories.
TEST(SafeToStoreTest, TheExtensionOfTheRequestedNamePassesTheFilter) {
  NamingRules rules;
  rules.SetExtensionList(std::vector<Variant>{Variant(u"jpg")});
  rules.reject_empty_extension = 0;
  // The prefix's extension is the page's: the requested README has none, and none is allowed.
  rules.prefix = u"v1.";
  // The stored name is "v1.README", and its extension "README" is not on the list. It passes only
  // because the filter judges the bare "README", whose empty extension is allowed by the 0 set
  // above.
  EXPECT_TRUE(rules.IsSafeToStore(rules.ResolveStoredName(u"README", 1, u"", u"C:\\up\\")));
  // The same object is used again, and a prefix left in place would go on changing the names
  // below.
  rules.prefix.clear();
  EXPECT_TRUE(
      rules.IsSafeToStore(rules.ResolveStoredName(u"C:\\v1.jpg\\photo.jpg", 1, u"", u"C:\\up\\")));
  // The directory's ".jpg" does not help: the file's own extension is "asp", which the list lacks.
  EXPECT_FALSE(
      rules.IsSafeToStore(rules.ResolveStoredName(u"C:\\v1.jpg\\evil.asp", 1, u"", u"C:\\up\\")));
}

// A name the page has chosen may contain what is refused in a requested one. The first check
// covers a prefix that adds a folder: the stored name is "sub\photo.jpg", and its backslash is
// accepted because it is the page's.
TEST(SafeToStoreTest, NamesThePageChosePassAsTheyAre) {
  NamingRules rules;
  rules.SetExtensionList({});
  rules.prefix = u"sub\\";
  EXPECT_TRUE(rules.IsSafeToStore(rules.ResolveStoredName(u"photo.jpg", 1, u"", u"C:\\up\\")));
  rules.prefix.clear();
  // Each entry would fail if the request had sent it: the first holds a NUL, the second climbs out
  // of the directory to a device name, and the third is longer than 255 characters.
  rules.SetSavedNames(std::vector<Variant>{Variant(Text(u"a\0b", 3)), Variant(u"..\\nul"),
                                           Variant(Text(300, u'x'))});
  // Numbers 1 to 3 read the saved positions 0 to 2. The query offers a bad name for number 1,
  // which would be refused, so that step also shows that a saved name keeps the query from being
  // used.
  for (std::int16_t n = 1; n <= 3; ++n) {
    EXPECT_TRUE(rules.IsSafeToStore(
        rules.ResolveStoredName(u"photo.jpg", n, u"ServerName1=x%00.jpg", u"C:\\up\\")));
  }
}

}  // namespace
}  // namespace kelvo::names
