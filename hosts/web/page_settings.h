// PageSettings: what the upload page sets on its Upload object before calling Upload:
// the extension list, quota, prefix and suffix, saved names, the two Booleans and where
// files go. Set by the operator on the command line (trusted) and by the person on the
// page through the query string of the form's action (outside input, checked).
#pragma once

#include <map>
#include <optional>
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

// Applies one command-line option ("--ext", "--quota", ...) and its value; answers false
// when `flag` is not a page setting. Throws std::invalid_argument for a bad value.
bool ApplySettingFlag(PageSettings& settings, std::string_view flag, std::string_view value);
bool IsSettingFlag(std::string_view flag);
// The help text of those options.
const char* SettingFlagsHelp();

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

// The query keys of the settings, in the order the page shows them, with their values
// (for pre-filling the page and rebuilding the form's action).
std::vector<std::pair<std::string, std::string>> SettingsToQuery(const PageSettings& settings);

// The page's puts and calls for these settings (without the store's own settings).
std::vector<page::PageStep> SettingsSteps(const PageSettings& settings);

// Host bytes as the host's text, and back: names and values travel as the request's bytes.
Text BytesText(std::string_view bytes);
std::string TextBytes(TextView text);

}  // namespace kelvo::web
