// FileExtensionList and SaveUploadedFilesAs as a page reaches them: by name, with any
// number of arguments of any kind, and through the kelvo command's page script.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "component/upload.h"
#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"
#include "support/case_name.h"
#include "support/run_process.h"

namespace kelvo {
namespace {

using TextList = std::optional<std::vector<Text>>;

// One argument list serves both members. For the lists, nullopt means never set, which differs
// from an empty vector: a call that fails on its first argument leaves an empty list behind. A
// raised number of 0 means that no error is expected.
struct ListCase {
  const char* what = "";
  std::vector<Variant> args{};
  TextList extensions{};   // the extension list after FileExtensionList
  TextList saved_names{};  // the saved-name list after SaveUploadedFilesAs
  std::int32_t raised = 0;
};

// gtest finds this by argument-dependent lookup and prints the case's text instead of dumping the
// bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class ListMembersTest : public ::testing::TestWithParam<ListCase> {};

// Calls `member` by name and answers the number of the error it raised, or 0.
std::int32_t CallRaising(component::Upload& u, TextView member, const std::vector<Variant>& args,
                         Variant* result = nullptr) {
  // The result is stored only when the call returns, so after an error the caller's variable keeps
  // its old content. Only Failure is caught; any other exception reaches gtest.
  try {
    Variant r = u.Call(member, args);
    if (result) *result = r;
    return 0;
  } catch (const Failure& f) {
    return f.number();
  }
}

TEST_P(ListMembersTest, FileExtensionListSetsTheLowerCaseList) {
  const auto& c = GetParam();
  component::Upload u(fs::DefaultFileSystem());
  EXPECT_EQ(CallRaising(u, u"FileExtensionList", c.args), c.raised);
  // The list is compared after an error too, because what the call had stored by then is part of
  // the expected behaviour.
  EXPECT_EQ(u.state().naming.extension_list(), c.extensions);
}

TEST_P(ListMembersTest, SaveUploadedFilesAsSetsTheNamesAsTheyAre) {
  const auto& c = GetParam();
  component::Upload u(fs::DefaultFileSystem());
  // Starting with a text makes the IsEmpty check below meaningful: it can pass only if the call's
  // own result was stored.
  Variant result = Variant(u"not called");
  EXPECT_EQ(CallRaising(u, u"SaveUploadedFilesAs", c.args, &result), c.raised);
  EXPECT_EQ(u.state().naming.saved_names(), c.saved_names);
  if (c.raised == 0) {
    EXPECT_TRUE(result.IsEmpty());
  }
}

// The rows are built while gtest sets up and are used later, so the variable whose address Ref
// takes needs static storage.
Variant null_slot = Variant::Null();  // the page variable a by-reference argument names

// Arguments are converted one after another, and those before a bad one stay: JPG, 5, Null, gif
// leaves two entries and gif is not reached. An Empty argument becomes an empty text, while Null
// raises an error, also through a reference. An array is a type mismatch even if it holds a single
// text. Extensions are lowered after conversion, so True becomes true, but spaces around a text
// are kept. The raw currency amount 15000 counts ten-thousandths and reads 1.5.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ListMembersTest,
    ::testing::Values(
        ListCase{.what = "no argument",
                 .args = {},
                 .extensions = std::vector<Text>{u"*"},
                 .saved_names = std::nullopt},
        ListCase{.what = "one text",
                 .args = {Variant(u"JPG")},
                 .extensions = std::vector<Text>{u"jpg"},
                 .saved_names = std::vector<Text>{u"JPG"}},
        ListCase{.what = "every kind with a text form",
                 .args = {Variant(u"Gif"), Variant::Integer(-7), Variant::Long(70000),
                          Variant::Double(1.5), Variant::Boolean(true),
                          Variant::Money(Currency::FromRaw(15000)), Variant(), Variant(u" .JPG ")},
                 .extensions = std::vector<Text>{u"gif", u"-7", u"70000", u"1.5", u"true", u"1.5",
                                                 u"", u" .jpg "},
                 .saved_names = std::vector<Text>{u"Gif", u"-7", u"70000", u"1.5", u"True", u"1.5",
                                                  u"", u" .JPG "}},
        ListCase{.what = "a by-reference argument",
                 .args = {Variant::Ref(&null_slot)},
                 .extensions = std::vector<Text>{},
                 .saved_names = std::vector<Text>{},
                 .raised = err::kInvalidUseOfNull},
        ListCase{.what = "Null first",
                 .args = {Variant::Null(), Variant(u"jpg")},
                 .extensions = std::vector<Text>{},
                 .saved_names = std::vector<Text>{},
                 .raised = err::kInvalidUseOfNull},
        ListCase{.what = "Null after two",
                 .args = {Variant(u"JPG"), Variant::Integer(5), Variant::Null(), Variant(u"gif")},
                 .extensions = std::vector<Text>{u"jpg", u"5"},
                 .saved_names = std::vector<Text>{u"JPG", u"5"},
                 .raised = err::kInvalidUseOfNull},
        ListCase{.what = "an array",
                 .args = {Variant(u"a"), Variant::Array({Variant(u"jpg")})},
                 .extensions = std::vector<Text>{u"a"},
                 .saved_names = std::vector<Text>{u"a"},
                 .raised = err::kTypeMismatch}),
    testing::CaseName<ListCase>);

TEST(ListMembersTest, EachCallReplacesTheListAndAnEmptyCallKeepsTheSavedNames) {
  component::Upload u(fs::DefaultFileSystem());
  u.Call(u"FileExtensionList", {Variant(u"jpg"), Variant(u"gif")});
  u.Call(u"FileExtensionList", {Variant(u"PNG")});
  EXPECT_EQ(u.state().naming.extension_list(), (std::vector<Text>{u"png"}));
  // Without arguments the list goes back to the single entry *, not to an empty list.
  u.Call(u"FileExtensionList");
  EXPECT_EQ(u.state().naming.extension_list(), (std::vector<Text>{u"*"}));

  u.Call(u"SaveUploadedFilesAs", {Variant(u"a.dat"), Variant(u"b.dat")});
  EXPECT_TRUE(u.Call(u"SaveUploadedFilesAs").IsEmpty());
  // The parentheses are needed because the preprocessor would split the macro's arguments at the
  // comma inside the braces.
  EXPECT_EQ(u.state().naming.saved_names(), (std::vector<Text>{u"a.dat", u"b.dat"}));
  u.Call(u"SaveUploadedFilesAs", {Variant(u"c.dat")});
  EXPECT_EQ(u.state().naming.saved_names(), (std::vector<Text>{u"c.dat"}));
}

TEST(ListMembersScript, CallsWithAnyJsonKindAndReportsTheNullConversionError) {
  using nlohmann::json;
  // The order of these lists matters, since the expected errors further down are matched by
  // position. json::array is spelled out because nlohmann turns a braced list of pairs into an
  // object, which is what the currency entry relies on.
  const json arg_lists[] = {json::array(), json::array({"JPG"}),
                            json::array({"gif", 7, 2.5, true, false, json{{"currency", "1.5"}}}),
                            json::array({"jpg", nullptr, "gif"}),
                            json::array({json::array({"jpg"})})};
  json script = json::array();
  for (const char* member : {"FileExtensionList", "SaveUploadedFilesAs"}) {
    for (const auto& args : arg_lists) script.push_back({{"call", member}, {"args", args}});
  }
  std::string path = ::testing::TempDir() + "/list_members.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the command reads it.
  std::ofstream(path) << script.dump();

  json report = json::parse(testing::KelvoOutput("upload --script " + path));
  // A step that raises an error must not end the script: each call has its own report entry. The
  // loop below indexes by script position, so a shorter report has to stop the test here.
  ASSERT_EQ(report["steps"].size(), script.size());
  const std::int32_t raised[] = {0, 0, 0, err::kInvalidUseOfNull, err::kTypeMismatch};
  for (size_t i = 0; i < script.size(); ++i) {
    const json& step = report["steps"][i];
    // Both members run the same five lists, so the remainder picks the list: step 8 is the second
    // member with list 3, the one containing null.
    const std::int32_t expected = raised[i % std::size(raised)];
    if (expected == 0) {
      EXPECT_FALSE(step.contains("raised")) << step.dump();
      EXPECT_EQ(step["result"], nullptr) << step.dump();
    } else {
      // This has to be an ASSERT, because step is const and reading a missing key of a const json
      // object is undefined.
      ASSERT_TRUE(step.contains("raised")) << step.dump();
      EXPECT_EQ(step["raised"]["number"], expected);
      EXPECT_EQ(step["raised"]["description"], ToUtf8(RuntimeDescription(expected)));
    }
  }
}

}  // namespace
}  // namespace kelvo
