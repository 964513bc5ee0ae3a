// The page's settings as people type them: the extension list read the same way on the
// page and for --ext, and refused with a message when an entry is not an extension.
#include "web/page_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace kelvo::web {
namespace {

using kelvo::testing::PrintTo;

// want_error decides which way a case goes: null means the list must be read as want, otherwise it
// must be refused and want is not looked at.
struct ExtensionCase {
  const char* what;
  const char* list;
  std::vector<std::string> want = {};
  const char* want_error = nullptr;  // part of the message when the list is refused
};

// The mixed_separators case shows the rules together: " .png , *.JPG;; tar-gz " is split at
// blanks, commas and semicolons, a run of separators adds no empty entry, a leading dot or "*." is
// dropped and capitals are folded, which leaves png, jpg and tar-gz. A dot inside an entry is not
// dropped, so tar.gz is refused.
const ExtensionCase kExtensionCases[] = {
    {.what = "plain", .list = "png,jpg", .want = {"png", "jpg"}},
    {.what = "leading_dot", .list = ".png", .want = {"png"}},
    {.what = "wildcard_and_dot", .list = "*.png", .want = {"png"}},
    {.what = "semicolons", .list = "png;jpg", .want = {"png", "jpg"}},
    {.what = "blanks", .list = "png jpg\tgif", .want = {"png", "jpg", "gif"}},
    {.what = "mixed_separators",
     .list = " .png , *.JPG;; tar-gz ",
     .want = {"png", "jpg", "tar-gz"}},
    {.what = "letter_case_folded", .list = "PNG,Png", .want = {"png"}},
    {.what = "repeats_dropped", .list = "png,.png,*.png", .want = {"png"}},
    {.what = "underscore_and_digits", .list = "mp4,my_ext", .want = {"mp4", "my_ext"}},
    {.what = "empty_list", .list = "", .want = {}},
    {.what = "only_separators", .list = " ,; ", .want = {}},
    {.what = "slash_refused", .list = "png,a/b", .want_error = "the extension 'a/b' is not one"},
    {.what = "wildcard_alone_refused", .list = "*", .want_error = "the extension '*' is not one"},
    {.what = "dot_alone_refused", .list = ".", .want_error = "the extension '.' is not one"},
    {.what = "inner_dot_refused", .list = "tar.gz", .want_error = "'tar.gz' is not one"},
    {.what = "non_ascii_refused", .list = "p\xC3\xA9g", .want_error = "is not one"},
    {.what = "quote_refused", .list = "\"png\"", .want_error = "letters, digits, _ and -"},
};

class ExtensionList : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionList, ReadAsTyped) {
  const ExtensionCase& c = GetParam();
  if (!c.want_error) {
    EXPECT_EQ(NormalizeExtensionList(c.list), c.want);
    return;
  }
  // Caught by hand because the message is examined too. An exception of another type passes this
  // handler and fails the test.
  try {
    NormalizeExtensionList(c.list);
    // Reached when the list was accepted although it should have been refused.
    ADD_FAILURE() << "taken: " << c.list;
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(c.want_error), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ExtensionList, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& info) { return std::string(info.param.what); });

// The page's query and the operator's --ext go through the same reading.
TEST(ExtensionListSources, PageAndCommandLineAgree) {
  PageSettings from_flag;
  ASSERT_TRUE(ApplySettingFlag(from_flag, "--ext", "*.PNG; .jpg"));
  // In the query %3B stands for the semicolon and + for the blank, so this decodes to the same
  // "*.PNG; .jpg" that the flag was given.
  PageSettings from_page = SettingsFromQuery(PageSettings{}, "ext=*.PNG%3B+.jpg");
  EXPECT_EQ(from_flag.extensions, from_page.extensions);
  ASSERT_EQ(from_page.extensions.size(), 2u);
  EXPECT_EQ(TextBytes(from_page.extensions[0]), "png");
  // A bad value is reported by an exception from both sources, not by a false return from
  // ApplySettingFlag.
  EXPECT_THROW(ApplySettingFlag(from_flag, "--ext", "a/b"), std::invalid_argument);
  EXPECT_THROW(SettingsFromQuery(PageSettings{}, "ext=a%2Fb"), std::invalid_argument);
}

// Every row of the table: its flag and its query key read a value alike, what it shows is
// what it read, and the help names its flag.
struct RowCase {
  const char* what;
  const char* query;
  // Must be written the way the row shows it, since the shown text is compared with it. "*.JPG;
  // png" would be read but shown in its normalized form, and the case would fail.
  const char* value;
};

// The saved_names value has an empty middle entry, which must survive being read and shown, so
// that c.txt keeps its third place.
const RowCase kRowCases[] = {
    {.what = "extensions", .query = "ext", .value = "jpg,png"},
    {.what = "quota", .query = "quota", .value = "1000"},
    {.what = "prefix", .query = "prefix", .value = "pre_"},
    {.what = "suffix", .query = "suffix", .value = "_s"},
    {.what = "saved_names", .query = "saveas", .value = "a.txt,,c.txt"},
    {.what = "no_extension", .query = "noext", .value = "accept"},
    {.what = "on_error", .query = "onerror", .value = "keep"},
    {.what = "store", .query = "store", .value = "both"},
};

class SettingRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(SettingRow, FlagAndQueryAgree) {
  const RowCase& c = GetParam();
  // The flag is taken from the row found by its query key, so the cases need not repeat it.
  const PageSetting* row = SettingForQueryKey(c.query);
  ASSERT_NE(row, nullptr);
  // Pointers are compared: both lookups must lead to the very same row, not to an equal one.
  EXPECT_EQ(SettingForFlag(row->flag), row);
  PageSettings from_flag;
  ASSERT_TRUE(ApplySettingFlag(from_flag, row->flag, c.value));
  // The value is put in without percent-encoding, which works as long as the cases hold no &, + or
  // %.
  const PageSettings from_query =
      SettingsFromQuery(PageSettings{}, std::string(c.query) + "=" + c.value);
  EXPECT_EQ(row->show(from_flag), c.value);
  EXPECT_EQ(row->show(from_query), c.value);
  // ServerName1 stands first to show that a stored-name request is not counted as a setting.
  EXPECT_EQ(SettingKeysIn(std::string("ServerName1=x&") + c.query + "=" + c.value),
            std::vector<std::string>{c.query});
  EXPECT_NE(SettingFlagsHelp().find(std::string(row->flag)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingRow, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.what); });

// A row added to the settings table needs a case in kRowCases, or the two counts differ here.
TEST(SettingTable, EveryRowIsTested) {
  EXPECT_EQ(PageSettingTable().size(), std::size(kRowCases));
  EXPECT_TRUE(SettingKeysIn("ServerName1=x&other=y").empty());
}

}  // namespace
}  // namespace kelvo::web
