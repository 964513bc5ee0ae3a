// PageSettings: what the upload page sets on its Upload object before calling Upload:
// the extension list, quota, prefix and suffix, saved names, the two Booleans and where
// files go. Set by the operator on the command line (trusted) and, only where the operator
// opened them (--open-settings), by the person on the page through the query string of the
// form's action (outside input, checked).
//
// Every setting is one row of one table (PageSettingTable): its query key, its flag, its
// help, how a value is applied and how the current value is shown. The command line, the
// query, the settings form and the help text all read that table.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page/page_script.h"

namespace kelvo::web {

enum class StoreMode { kDisk, kDiskAndDatabase, kDatabaseOnly };

struct PageSettings {
  // FileExtensionList's arguments; an empty list calls it without arguments, which accepts
  // every file that has an extension.
  std::vector<Text> extensions;
  std::optional<std::string> quota;  // UserDiskQuota as a decimal number of bytes
  std::optional<Text> prefix;
  std::optional<Text> suffix;
  std::vector<Text> saved_names;  // SaveUploadedFilesAs; not called when empty
  std::optional<bool> reject_empty_extension;
  std::optional<bool> remove_on_error;
  StoreMode store = StoreMode::kDisk;
};

// Who gives a value: the operator (trusted) or a request (names are checked).
enum class SettingSource { kOperator, kRequest };

// One setting. `apply` throws std::invalid_argument with a message for the person when the
// value is not one; `show` gives the current value in the form `apply` reads.
struct PageSetting {
  std::string_view query;      // the key in the page's query string
  std::string_view flag;       // the command-line option
  std::string_view value;      // the option's value in the help text (LIST, BYTES, ...)
  std::string_view help;       // for --help; lines after the first start at column 24
  std::string_view label;      // the settings form's words
  std::string_view member;     // the component's member it sets
  std::string_view hint = {};  // the settings form's placeholder, or ""
  // The values a choice takes and their words; empty for free text.
  std::span<const std::pair<std::string_view, std::string_view>> choices = {};
  void (*apply)(PageSettings&, std::string_view value, SettingSource source) = nullptr;
  std::string (*show)(const PageSettings&) = nullptr;
};

// Every page setting, in the order the page shows them.
std::span<const PageSetting> PageSettingTable();

// The row for a query key or a flag; null when there is none.
const PageSetting* SettingForQueryKey(std::string_view key);
const PageSetting* SettingForFlag(std::string_view flag);

// Applies one command-line option ("--ext", "--quota", ...) and its value; answers false
// when `flag` is not a page setting. Throws std::invalid_argument for a bad value.
bool ApplySettingFlag(PageSettings& settings, std::string_view flag, std::string_view value);
bool IsSettingFlag(std::string_view flag);
// The help text of those options.
std::string SettingFlagsHelp();

// The extensions a list names, as the page and --ext read it: entries separated by commas,
// semicolons or blanks; ".png" and "*.png" mean "png"; letter case folded; repeats dropped.
// Throws std::invalid_argument with a message for the person when an entry holds anything
// but letters, digits, "_" and "-".
std::vector<std::string> NormalizeExtensionList(std::string_view list);

// The query string's pairs, decoded ("+" a blank, %XX a byte), in order.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw);

// The settings the page's query string asks for, over `base`. Names from outside may hold
// no path separator, drive colon, wildcard or control character, and may not be "." or
// "..": they would otherwise steer the stored path out of the upload directory. Throws
// std::invalid_argument with a message for the person.
PageSettings SettingsFromQuery(PageSettings base, std::string_view raw_query);

// The setting keys a query holds, each once, in the query's order (ServerName1 ... are
// not settings: the component reads them itself).
std::vector<std::string> SettingKeysIn(std::string_view raw_query);

// The query keys of the settings, in the order the page shows them, with their values
// (for pre-filling the settings form and rebuilding the form's action).
std::vector<std::pair<std::string, std::string>> SettingsToQuery(const PageSettings& settings);

// The page's puts and calls for these settings (without the store's own settings).
std::vector<page::PageStep> SettingsSteps(const PageSettings& settings);

std::string TextBytes(TextView text);

}  // namespace kelvo::web
