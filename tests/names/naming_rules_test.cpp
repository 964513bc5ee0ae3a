#include "names/naming_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/automation/failure.h"

namespace kelvo::names {
namespace {

// The extension list a case sets up: unset, or set by one or more calls in order.
using ListCalls = std::optional<std::vector<std::vector<Variant>>>;

NamingRules RulesWith(const ListCalls& calls, std::int16_t reject_empty) {
  NamingRules rules;
  rules.reject_empty_extension = reject_empty;
  if (calls) {
    for (const auto& args : *calls) rules.SetExtensionList(args);
  }
  return rules;
}

struct ExtensionCase {
  const char* what;
  ListCalls calls;
  std::int16_t reject_empty;
  std::vector<Text> accepted;
  std::vector<Text> refused;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.what; }

class ExtensionFilterTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionFilterTest, AcceptsAndRefuses) {
  const auto& c = GetParam();
  NamingRules rules = RulesWith(c.calls, c.reject_empty);
  for (const auto& name : c.accepted) EXPECT_TRUE(rules.IsExtensionAllowed(name)) << ToUtf8(name);
  for (const auto& name : c.refused) EXPECT_FALSE(rules.IsExtensionAllowed(name)) << ToUtf8(name);
}

ListCalls Calls(std::vector<std::vector<Variant>> calls) { return calls; }
ListCalls OneCall(std::vector<Variant> args) { return Calls({std::move(args)}); }

const ListCalls kUnset = std::nullopt;
const ListCalls kEvery = OneCall({});

INSTANTIATE_TEST_SUITE_P(
    Lists, ExtensionFilterTest,
    ::testing::Values(
        ExtensionCase{
            "unset list, empty refused", kUnset, -1, {}, {u"photo.jpg", u"README", u"notes."}},
        ExtensionCase{
            "unset list, empty allowed", kUnset, 0, {u"README", u"notes."}, {u"photo.jpg"}},
        ExtensionCase{"every extension",
                      kEvery,
                      -1,
                      {u"photo.jpg", u"a.EXE", u"x.tar.gz"},
                      {u"README", u"notes."}},
        ExtensionCase{"every extension, empty allowed", kEvery, 0, {u"photo.jpg", u"README"}, {}},
        // Only exactly -1 refuses an empty extension; any other value lets it pass.
        ExtensionCase{"every extension, reject 1", kEvery, 1, {u"README"}, {}},
        ExtensionCase{"jpg and gif",
                      OneCall({Variant(u"JPG"), Variant(u"gif")}),
                      -1,
                      {u"Holiday.Jpg", u"x.GIF", u"archive.tar.gif"},
                      {u"a.jpeg", u"gif", u"a.png"}},
        ExtensionCase{"leading dot never matches",
                      OneCall({Variant(u".jpg")}),
                      -1,
                      {},
                      {u"a.jpg", u"a..jpg"}},
        ExtensionCase{
            "star inside an entry is plain", OneCall({Variant(u"*.jpg")}), -1, {}, {u"a.jpg"}},
        ExtensionCase{"blanks are kept", OneCall({Variant(u" jpg")}), -1, {u"a. jpg"}, {u"a.jpg"}},
        ExtensionCase{"each call replaces the list",
                      Calls({{}, {Variant(u"jpg")}}),
                      -1,
                      {u"a.jpg", u"B.JPG"},
                      {u"a.gif", u"a.jpg.gif"}},
        ExtensionCase{
            "client directories count", OneCall({Variant(u"txt")}), 0, {}, {u"C:\\v1.2\\README"}},
        ExtensionCase{"client directories under star", kEvery, -1, {u"C:\\v1.2\\README"}, {}},
        ExtensionCase{"numbers as text",
                      OneCall({Variant::Integer(7), Variant::Long(-12)}),
                      -1,
                      {u"a.7", u"a.-12"},
                      {u"a.8"}},
        ExtensionCase{"code page letters lowered",
                      OneCall({Variant(u"\u00c9T\u0160")}),
                      -1,
                      {u"a.\u00e9t\u0161", u"a.\u00c9T\u0160"},
                      {u"a.et"}}));

TEST(ExtensionListTest, ANullArgumentRaisesAndKeepsTheArgumentsBeforeIt) {
  struct Case {
    Variant bad;
    std::int32_t number;
  };
  for (const auto& c : {Case{Variant::Null(), err::kInvalidUseOfNull},
                        Case{Variant::Array({Variant(u"jpg")}), err::kTypeMismatch}}) {
    NamingRules rules;
    std::vector<Variant> args = {Variant(u"JPG"), Variant::Integer(3), c.bad, Variant(u"gif")};
    try {
      rules.SetExtensionList(args);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), c.number);
    }
    EXPECT_EQ(rules.extension_list(), (std::vector<Text>{u"jpg", u"3"}));
    EXPECT_TRUE(rules.IsExtensionAllowed(u"a.JPG"));
    EXPECT_FALSE(rules.IsExtensionAllowed(u"a.gif"));
  }
}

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
  EXPECT_EQ(rules.SavedNameAt(1), u"Two.TXT");
  // A failing argument leaves the arguments before it.
  EXPECT_THROW(rules.SetSavedNames(std::vector<Variant>{Variant(u"a.dat"), Variant::Null()}),
               Failure);
  EXPECT_EQ(rules.saved_names(), (std::vector<Text>{u"a.dat"}));
}

struct CleanCase {
  Text requested;
  Text expected;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << ToUtf8(c.requested); }

class CleanServerNameTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanServerNameTest, StripsQuotesAndRefusesCharacters) {
  EXPECT_EQ(NamingRules::CleanServerName(GetParam().requested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CleanServerNameTest,
    ::testing::Values(CleanCase{u"\"quoted.txt\"", u"quoted.txt"}, CleanCase{u"'x.txt'", u"x.txt"},
                      CleanCase{u"\"'x.txt'\"", u"x.txt"}, CleanCase{u"'\"x.txt\"'", u""},
                      CleanCase{u"\"\"x.txt\"\"", u""}, CleanCase{u"''x.txt''", u"'x.txt'"},
                      CleanCase{u"\"\"", u""}, CleanCase{u"", u""}, CleanCase{u"..\\x.txt", u""},
                      CleanCase{u"a/b", u""}, CleanCase{u"a:b", u""}, CleanCase{u"a|b", u""},
                      CleanCase{u"a>b", u""}, CleanCase{u"a<b", u""}, CleanCase{u"a*b", u""},
                      CleanCase{u"a\"b", u""}, CleanCase{u"a?b", u"a?b"},
                      CleanCase{u" a b ", u" a b "}, CleanCase{Text(u"a\0b", 3), Text(u"a\0b", 3)},
                      CleanCase{u"..", u".."}, CleanCase{u"\"x", u""}, CleanCase{u"x'", u"x'"}));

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

struct ResolveCase {
  const char* what;
  Text client;
  std::int16_t n;
  Text query;
  std::vector<Variant> saved;
  Text prefix;
  Text suffix;
  Text name;
  Text query_value;
  bool from_request;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.what; }

class ResolveStoredNameTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveStoredNameTest, NamesTheFile) {
  const auto& c = GetParam();
  NamingRules rules;
  rules.SetSavedNames(c.saved);
  rules.prefix = c.prefix;
  rules.suffix = c.suffix;
  StoredName stored = rules.ResolveStoredName(c.client, c.n, c.query, u"C:\\up\\");
  EXPECT_EQ(stored.name, c.name);
  EXPECT_EQ(stored.path, u"C:\\up\\" + c.name);
  EXPECT_EQ(stored.query_value, c.query_value);
  EXPECT_EQ(stored.from_request, c.from_request);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ResolveStoredNameTest,
    ::testing::Values(
        ResolveCase{"saved name wins",
                    u"c.jpg",
                    1,
                    u"ServerName1=q.txt",
                    {Variant(u"first.dat")},
                    u"",
                    u"",
                    u"first.dat",
                    u"",
                    false},
        ResolveCase{"query value next",
                    u"c.jpg",
                    1,
                    u"ServerName1=q.txt",
                    {},
                    u"",
                    u"",
                    u"q.txt",
                    u"q.txt",
                    true},
        ResolveCase{
            "client name last", u"C:\\pics\\c.jpg", 1, u"", {}, u"", u"", u"c.jpg", u"", true},
        ResolveCase{"other number's key",
                    u"c.jpg",
                    2,
                    u"ServerName1=q.txt",
                    {},
                    u"",
                    u"",
                    u"c.jpg",
                    u"",
                    true},
        ResolveCase{"tenth file input",
                    u"c.jpg",
                    10,
                    u"ServerName1=a.txt&ServerName10=j.txt",
                    {},
                    u"",
                    u"",
                    u"j.txt",
                    u"j.txt",
                    true},
        ResolveCase{"empty saved entry",
                    u"c.jpg",
                    1,
                    u"ServerName1=q.txt",
                    {Variant(u""), Variant(u"two.txt")},
                    u"",
                    u"",
                    u"q.txt",
                    u"q.txt",
                    true},
        ResolveCase{"second saved entry",
                    u"c.jpg",
                    2,
                    u"",
                    {Variant(u""), Variant(u"two.txt")},
                    u"",
                    u"",
                    u"two.txt",
                    u"",
                    false},
        ResolveCase{"beyond the saved list",
                    u"c.jpg",
                    3,
                    u"",
                    {Variant(u""), Variant(u"two.txt")},
                    u"",
                    u"",
                    u"c.jpg",
                    u"",
                    true},
        ResolveCase{"double quotes",
                    u"c.jpg",
                    1,
                    u"ServerName1=%22quoted.txt%22",
                    {},
                    u"",
                    u"",
                    u"quoted.txt",
                    u"quoted.txt",
                    true},
        ResolveCase{"apostrophes",
                    u"c.jpg",
                    1,
                    u"ServerName1='x.txt'",
                    {},
                    u"",
                    u"",
                    u"x.txt",
                    u"x.txt",
                    true},
        ResolveCase{"escaped backslash refused",
                    u"c.jpg",
                    1,
                    u"ServerName1=..%5Cx.txt",
                    {},
                    u"",
                    u"",
                    u"c.jpg",
                    u"",
                    true},
        ResolveCase{"escaped colon refused",
                    u"c.jpg",
                    1,
                    u"ServerName1=a%3Ab",
                    {},
                    u"",
                    u"",
                    u"c.jpg",
                    u"",
                    true},
        ResolveCase{"question mark passes",
                    u"c.jpg",
                    1,
                    u"ServerName1=a%3Fb",
                    {},
                    u"",
                    u"",
                    u"a?b",
                    u"a?b",
                    true},
        ResolveCase{"saved names pass as they are",
                    u"c.jpg",
                    1,
                    u"",
                    {Variant(u"'sub\\x:y'")},
                    u"",
                    u"",
                    u"'sub\\x:y'",
                    u"",
                    false},
        ResolveCase{"prefix and suffix",
                    u"photo.jpg",
                    1,
                    u"",
                    {},
                    u"u_",
                    u"_v2",
                    u"u_photo_v2.jpg",
                    u"",
                    true},
        ResolveCase{"suffix on no extension",
                    u"README",
                    1,
                    u"",
                    {},
                    u"u_",
                    u"_v2",
                    u"u_README_v2.",
                    u"",
                    true},
        ResolveCase{"suffix on a dot name",
                    u".htaccess",
                    1,
                    u"",
                    {},
                    u"u_",
                    u"_v2",
                    u"u__v2.htaccess",
                    u"",
                    true},
        ResolveCase{
            "dot in the prefix", u"README", 1, u"", {}, u"v1.", u"_x", u"v1_x.README", u"", true},
        ResolveCase{
            "prefix alone", u"a.b.txt", 1, u"", {}, u"pre-", u"", u"pre-a.b.txt", u"", true},
        ResolveCase{"prefix on a saved name",
                    u"c.jpg",
                    1,
                    u"",
                    {Variant(u"s.dat")},
                    u"u_",
                    u"_v2",
                    u"u_s_v2.dat",
                    u"",
                    false},
        ResolveCase{"client name ends with a separator",
                    u"C:\\dir\\",
                    1,
                    u"",
                    {},
                    u"",
                    u"",
                    u"",
                    u"",
                    true}));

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
  const char* what;
  Text client;
  Text query;
  bool safe;
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.what; }

class SafeToStoreTest : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(SafeToStoreTest, JudgesTheRequestedName) {
  const auto& c = GetParam();
  NamingRules rules;
  rules.SetExtensionList({});
  StoredName stored = rules.ResolveStoredName(c.client, 1, c.query, u"C:\\up\\");
  EXPECT_EQ(rules.IsSafeToStore(stored), c.safe) << ToUtf8(stored.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeToStoreTest,
    ::testing::Values(
        SafetyCase{"plain client name", u"C:\\x\\photo.jpg", u"", true},
        SafetyCase{"plain query value", u"c.jpg", u"ServerName1=a%3Fb.txt", true},
        SafetyCase{"NUL from an escape", u"c.jpg", u"ServerName1=evil.asp%00.jpg", false},
        SafetyCase{"NUL in the client name", Text(u"evil.asp\0.jpg", 13), u"", false},
        SafetyCase{"drive prefix", u"C:evil.txt", u"", false},
        SafetyCase{"stream name", u"evil.asp::$DATA.jpg", u"", false},
        SafetyCase{"extension-less name under a dotted path", u"C:\\v1.2\\README", u"", false},
        SafetyCase{"trailing dot", u"c.jpg", u"ServerName1=evil.asp.", false},
        SafetyCase{"trailing blank", u"evil.asp ", u"", false},
        SafetyCase{"device name", u"nul.jpg", u"", false},
        SafetyCase{"device name with blanks", u"COM1 .txt", u"", false},
        SafetyCase{"not a device", u"console.txt", u"", true},
        SafetyCase{"not a device number", u"com10.txt", u"", true},
        SafetyCase{"outside the code page", u"c.jpg", u"ServerName1=\uff0e\uff0e\uff3cx.txt",
                   false},
        SafetyCase{"255 characters", Text(251, u'a') + u".txt", u"", true},
        SafetyCase{"256 characters", Text(252, u'a') + u".txt", u"", false},
        SafetyCase{"empty name meets the directory", u"C:\\dir\\", u"", true},
        SafetyCase{"dot meets the directory", u"C:\\dir\\.", u"", true},
        SafetyCase{"dot dot meets the directory", u"C:\\a.b\\..", u"", true}));

TEST(SafeToStoreTest, TheExtensionOfTheRequestedNamePassesTheFilter) {
  NamingRules rules;
  rules.SetExtensionList(std::vector<Variant>{Variant(u"jpg")});
  rules.reject_empty_extension = 0;
  // The prefix's extension is the page's: the requested README has none, and none is allowed.
  rules.prefix = u"v1.";
  EXPECT_TRUE(rules.IsSafeToStore(rules.ResolveStoredName(u"README", 1, u"", u"C:\\up\\")));
  rules.prefix.clear();
  EXPECT_TRUE(
      rules.IsSafeToStore(rules.ResolveStoredName(u"C:\\v1.jpg\\photo.jpg", 1, u"", u"C:\\up\\")));
  EXPECT_FALSE(
      rules.IsSafeToStore(rules.ResolveStoredName(u"C:\\v1.jpg\\evil.asp", 1, u"", u"C:\\up\\")));
}

TEST(SafeToStoreTest, NamesThePageChosePassAsTheyAre) {
  NamingRules rules;
  rules.SetExtensionList({});
  rules.prefix = u"sub\\";
  EXPECT_TRUE(rules.IsSafeToStore(rules.ResolveStoredName(u"photo.jpg", 1, u"", u"C:\\up\\")));
  rules.prefix.clear();
  rules.SetSavedNames(std::vector<Variant>{Variant(Text(u"a\0b", 3)), Variant(u"..\\nul"),
                                           Variant(Text(300, u'x'))});
  for (std::int16_t n = 1; n <= 3; ++n) {
    EXPECT_TRUE(rules.IsSafeToStore(
        rules.ResolveStoredName(u"photo.jpg", n, u"ServerName1=x%00.jpg", u"C:\\up\\")));
  }
}

}  // namespace
}  // namespace kelvo::names
