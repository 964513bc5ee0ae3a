/*
 * Turns settings given as text, by flag or by query, into a PageSettings, and that into the steps
 * that set up the component. kTable ties the text side together: ApplySettingFlag and
 * SettingsFromQuery find a row and call its apply, which parses and stores the value or throws
 * std::invalid_argument, and SettingsToQuery calls each row's show for the way back. SettingsSteps
 * does not use the table but reads the fields directly. An optional field left unset gives no step
 * there, which is not the same as one set to its default.
 */
#include "web/page_settings.h"

#include <algorithm>
#include <stdexcept>

#include "platform/automation/ascii_text.h"
#include "platform/automation/currency.h"
#include "platform/codepage/codepage.h"

namespace kelvo::web {

namespace {

// Comma-separated entries, blanks around each one dropped; empty entries kept in place.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> out;
  // Without this test a blank list would come out as one empty entry, since the loop adds an entry
  // before it looks at the comma.
  if (TrimAsciiSpace(list).empty()) {
    return out;
  }
  for (;;) {
    size_t comma = list.find(',');
    // Empty entries count because the position carries meaning for the saved names: "a.txt,,c.txt"
    // gives three entries, and c.txt stays the third. A comma at the end likewise adds an empty
    // last entry.
    out.emplace_back(TrimAsciiSpace(list.substr(0, comma)));
    if (comma == std::string_view::npos) {
      break;
    }
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<Text> Extensions(std::string_view list) {
  std::vector<Text> out;
  for (const auto& e : NormalizeExtensionList(list)) {
    out.push_back(codepage::BytesToText(e));
  }
  return out;
}

// Capitals are missing on purpose: NormalizeExtensionList lowers an entry before it tests it.
bool IsExtensionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsEntrySeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; }

// Answers the trimmed text, not the number. ParseDecimal serves here as a test only; SettingsSteps
// parses the text again and counts on this test having passed.
std::string Quota(std::string_view text) {
  std::string q(TrimAsciiSpace(text));
  if (!Currency::ParseDecimal(q)) {
    throw std::invalid_argument("the quota '" + q + "' is not a number of bytes");
  }
  return q;
}

// The match is exact, so "Accept" or " accept" throws where "accept" is meant. `what` begins the
// error message.
bool YesNo(std::string_view v, std::string_view yes, std::string_view no, const char* what) {
  if (v == yes) {
    return true;
  }
  if (v == no) {
    return false;
  }
  throw std::invalid_argument(std::string(what) + " takes " + std::string(yes) + " or " +
                              std::string(no));
}

StoreMode Store(std::string_view v) {
  if (v == "disk") {
    return StoreMode::kDisk;
  }
  if (v == "both") {
    return StoreMode::kDiskAndDatabase;
  }
  if (v == "db") {
    return StoreMode::kDatabaseOnly;
  }
  throw std::invalid_argument("the store takes disk, both or db, not '" + std::string(v) + "'");
}

const char* StoreName(StoreMode m) {
  switch (m) {
    case StoreMode::kDisk:
      return "disk";
    case StoreMode::kDiskAndDatabase:
      return "both";
    case StoreMode::kDatabaseOnly:
      return "db";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "disk";
}

// A name from outside the server, used in a stored path: refused when it could leave the
// upload directory or name something other than a plain file there.
void CheckOutsideName(std::string_view name, const char* what) {
  // An empty name is allowed: it stands for no prefix or suffix, or for a gap in the list of saved
  // names.
  if (name.empty()) {
    return;
  }
  if (name == "." || name == "..") {
    throw std::invalid_argument(std::string(what) + " may not be '.' or '..'");
  }
  // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fail the
  // test for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F ||
        std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
      throw std::invalid_argument(
          std::string(what) + " '" + std::string(name) +
          "' holds a character that is not allowed in a file name (/ \\ : * ? \" < > | or a "
          "control character)");
    }
  }
}

// Joins with bare commas, the form that SplitList and NormalizeExtensionList read back.
std::string JoinText(const std::vector<Text>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) {
      out += ",";
    }
    out += TextBytes(items[i]);
  }
  return out;
}

// A query's key or value: percent-decoded, "+" a space.
std::string Decode(std::string_view s) { return PercentDecode(s, PlusIsSpace::kYes); }

// The rows' readers and writers: one pair per setting.

void ApplyExtensions(PageSettings& s, std::string_view v, SettingSource) {
  s.extensions = Extensions(v);
}
std::string ShowExtensions(const PageSettings& s) { return JoinText(s.extensions); }

void ApplyQuota(PageSettings& s, std::string_view v, SettingSource) {
  // A blank value takes away a quota set earlier instead of failing as a number.
  if (TrimAsciiSpace(v).empty()) {
    s.quota.reset();
  } else {
    s.quota = Quota(v);
  }
}
std::string ShowQuota(const PageSettings& s) { return s.quota.value_or(""); }

// Only a request's prefix is checked as a name; the operator's is taken as given. An empty value
// still sets the field, so SettingsSteps then writes an empty prefix, where an unset one writes
// nothing.
void ApplyPrefix(PageSettings& s, std::string_view v, SettingSource from) {
  if (from == SettingSource::kRequest) {
    CheckOutsideName(v, "the prefix");
  }
  s.prefix = codepage::BytesToText(v);
}
std::string ShowPrefix(const PageSettings& s) { return TextBytes(s.prefix.value_or(Text())); }

void ApplySuffix(PageSettings& s, std::string_view v, SettingSource from) {
  if (from == SettingSource::kRequest) {
    CheckOutsideName(v, "the suffix");
  }
  s.suffix = codepage::BytesToText(v);
}
std::string ShowSuffix(const PageSettings& s) { return TextBytes(s.suffix.value_or(Text())); }

void ApplySavedNames(PageSettings& s, std::string_view v, SettingSource from) {
  // The new list replaces the old one rather than adding to it, so the last of several values
  // wins.
  s.saved_names.clear();
  for (const auto& n : SplitList(v)) {
    if (from == SettingSource::kRequest) {
      CheckOutsideName(n, "the saved name");
    }
    s.saved_names.push_back(codepage::BytesToText(n));
  }
}
std::string ShowSavedNames(const PageSettings& s) { return JoinText(s.saved_names); }

// The stored flag is the reverse of the word: "accept" is the yes of YesNo and is stored as
// reject_empty_extension = false.
void ApplyNoExtension(PageSettings& s, std::string_view v, SettingSource) {
  s.reject_empty_extension =
      !YesNo(v, "accept", "reject", "the setting for files without an extension");
}
// An unset flag is shown as "reject", the default that the row's help text names.
std::string ShowNoExtension(const PageSettings& s) {
  return s.reject_empty_extension.value_or(true) ? "reject" : "accept";
}

void ApplyOnError(PageSettings& s, std::string_view v, SettingSource) {
  s.remove_on_error = YesNo(v, "remove", "keep", "the setting for after a failure");
}
std::string ShowOnError(const PageSettings& s) {
  return s.remove_on_error.value_or(true) ? "remove" : "keep";
}

void ApplyStore(PageSettings& s, std::string_view v, SettingSource) { s.store = Store(v); }
std::string ShowStore(const PageSettings& s) { return StoreName(s.store); }

using Choice = std::pair<std::string_view, std::string_view>;
// The first word of each pair is the value itself and must match what YesNo or Store accepts and
// what the row's show function answers; the second is wording for people.
constexpr Choice kNoExtensionChoices[] = {{"reject", "refused"}, {"accept", "accepted"}};
constexpr Choice kOnErrorChoices[] = {{"remove", "take back the files already stored"},
                                      {"keep", "keep the files already stored"}};
constexpr Choice kStoreChoices[] = {{"disk", "in the upload directory"},
                                    {"both", "there and in the database"},
                                    {"db", "only in the database"}};

// The order of the rows is the order of the help text and of SettingsToQuery. Query keys and flags
// must be unique, as a lookup stops at the first match. Each row needs both apply and show, and a
// new setting also needs its own step in SettingsSteps, which does not read this table. The
// initializers must follow the order in which PageSetting declares its members.
const PageSetting kTable[] = {
    {.query = "ext",
     .flag = "--ext",
     .value = "LIST",
     .help = "FileExtensionList with these extensions (such as jpg,png; a\n"
             "leading . or *. is dropped; commas, semicolons or blanks\n"
             "separate; letters, digits, _ and - only); empty (the default)\n"
             "calls it without arguments, which accepts every file that\n"
             "has an extension",
     .label = "Accepted extensions",
     .member = "FileExtensionList",
     .hint = "such as jpg, png; empty: every file with an extension",
     .apply = ApplyExtensions,
     .show = ShowExtensions},
    {.query = "quota",
     .flag = "--quota",
     .value = "BYTES",
     .help = "UserDiskQuota: the most the upload directory may hold",
     .label = "Disk quota in bytes",
     .member = "UserDiskQuota",
     .hint = "empty: no quota",
     .apply = ApplyQuota,
     .show = ShowQuota},
    {.query = "prefix",
     .flag = "--prefix",
     .value = "TEXT",
     .help = "SaveFileWithPrefix: put before every stored name",
     .label = "Put before every stored name",
     .member = "SaveFileWithPrefix",
     .apply = ApplyPrefix,
     .show = ShowPrefix},
    {.query = "suffix",
     .flag = "--suffix",
     .value = "TEXT",
     .help = "SaveFileWithSuffix: put after every stored name, before\n"
             "its extension",
     .label = "Put after every stored name",
     .member = "SaveFileWithSuffix",
     .apply = ApplySuffix,
     .show = ShowSuffix},
    {.query = "saveas",
     .flag = "--save-as",
     .value = "A,B,...",
     .help = "SaveUploadedFilesAs: the stored name of the 1st, 2nd ... file",
     .label = "Stored names of the 1st, 2nd ... file",
     .member = "SaveUploadedFilesAs",
     .hint = "a.txt,b.txt",
     .apply = ApplySavedNames,
     .show = ShowSavedNames},
    {.query = "noext",
     .flag = "--no-extension",
     .value = "accept|reject",
     .help = "RejectEmptyExtension false|true (default reject)",
     .label = "Files without an extension",
     .member = "RejectEmptyExtension",
     .choices = kNoExtensionChoices,
     .apply = ApplyNoExtension,
     .show = ShowNoExtension},
    {.query = "onerror",
     .flag = "--on-error",
     .value = "remove|keep",
     .help = "RemoveUploadedFilesOnError true|false (default remove)",
     .label = "After a failure",
     .member = "RemoveUploadedFilesOnError",
     .choices = kOnErrorChoices,
     .apply = ApplyOnError,
     .show = ShowOnError},
    {.query = "store",
     .flag = "--store",
     .value = "disk|both|db",
     .help = "files go to the upload directory (default), there and into the\n"
             "database, or only into the database (LoadintoBLOBOnly)",
     .label = "Store files",
     .member = "LoadintoBLOBOnly",
     .choices = kStoreChoices,
     .apply = ApplyStore,
     .show = ShowStore},
};

// "  --flag VALUE" padded to the help's column, or on a line of its own when longer.
std::string HelpEntry(const PageSetting& row) {
  constexpr size_t kColumn = 24;
  std::string head = "  " + std::string(row.flag) + " " + std::string(row.value);
  // At least two blanks part the flag from its help. "  --store disk|both|db" is 22 characters and
  // just fits with two; "  --no-extension accept|reject" is 30, so its help starts on the next
  // line.
  head += head.size() + 2 <= kColumn ? std::string(kColumn - head.size(), ' ')
                                     : "\n" + std::string(kColumn, ' ');
  std::string out = head;
  for (char c : row.help) {
    out += c;
    if (c == '\n') {
      out += std::string(kColumn, ' ');
    }
  }
  return out + "\n";
}

}  // namespace

// Reads "*.PNG; .jpg,png" as png and jpg: cut at separators, one leading "*." or "." dropped,
// lowered, tested, and repeats left out. Blank entries are skipped, so an empty list gives an
// empty result, while one bad entry throws and refuses the whole list.
std::vector<std::string> NormalizeExtensionList(std::string_view list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < list.size()) {
    if (IsEntrySeparator(list[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < list.size() && !IsEntrySeparator(list[end])) {
      ++end;
    }
    std::string entry(list.substr(i, end - i));
    i = end;
    // What people type for "files ending in .png": "png", ".png", "*.png".
    const std::string as_typed = entry;
    // Only one lead is dropped, and a dot is not an extension character, so "..png" and "tar.gz"
    // are refused. A lone "." or "*." becomes empty and is refused too.
    if (entry.rfind("*.", 0) == 0) {
      entry.erase(0, 2);
    } else if (entry.rfind('.', 0) == 0) {
      entry.erase(0, 1);
    }
    for (auto& c : entry) {
      c = LowerAscii(c);
    }
    if (entry.empty() || !std::all_of(entry.begin(), entry.end(), IsExtensionChar)) {
      throw std::invalid_argument(
          "the extension '" + as_typed +
          "' is not one: an extension is made of letters, digits, _ and - (such as png or "
          "tar-gz), entries separated by commas, semicolons or blanks; leave the list empty to "
          "take every file that has an extension");
    }
    // Compared after lowering, so "PNG,png" leaves one entry, at the place of the first.
    if (std::find(out.begin(), out.end(), entry) == out.end()) {
      out.push_back(std::move(entry));
    }
  }
  return out;
}

std::string TextBytes(TextView text) { return codepage::TextToBytes(text); }

// Splits before it decodes, so a "%26" or "%3D" inside a value does not cut it. "a=1&&b&c=x=y"
// gives a with "1", b with "" and c with "x=y": empty pairs are skipped, a key without "=" gets an
// empty value, and only the first "=" separates.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    size_t eq = pair.find('=');
    if (!pair.empty()) {
      out.emplace_back(Decode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) {
      break;
    }
    raw.remove_prefix(amp + 1);
  }
  return out;
}

std::span<const PageSetting> PageSettingTable() { return kTable; }

// Answers nullptr for a key that is no setting, which the callers treat as a key to pass over. The
// match is exact, case included.
const PageSetting* SettingForQueryKey(std::string_view key) {
  for (const auto& row : kTable) {
    if (row.query == key) {
      return &row;
    }
  }
  return nullptr;
}

const PageSetting* SettingForFlag(std::string_view flag) {
  for (const auto& row : kTable) {
    if (row.flag == flag) {
      return &row;
    }
  }
  return nullptr;
}

// False means that the flag is no page setting and `s` is untouched. A bad value throws instead,
// with the flag put before the message, so that the reader sees which argument was wrong.
bool ApplySettingFlag(PageSettings& s, std::string_view flag, std::string_view value) {
  const PageSetting* row = SettingForFlag(flag);
  if (!row) {
    return false;
  }
  try {
    row->apply(s, value, SettingSource::kOperator);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(flag) + ": " + e.what());
  }
  return true;
}

bool IsSettingFlag(std::string_view flag) { return SettingForFlag(flag) != nullptr; }

std::string SettingFlagsHelp() {
  std::string out =
      "Page settings (the operator's; a request changes them only with --open-settings):\n";
  for (const auto& row : kTable) {
    out += HelpEntry(row);
  }
  return out;
}

// Works on its own copy of the settings, so a refused value throws without changing the caller's.
// Pairs are applied in order and a later one wins: "store=db&store=disk" ends as disk. Settings
// the query does not name keep the values passed in.
PageSettings SettingsFromQuery(PageSettings s, std::string_view raw_query) {
  for (const auto& [key, value] : ParseQuery(raw_query)) {
    // Other keys (ServerName1 ...) are the component's to read from the raw query.
    if (const PageSetting* row = SettingForQueryKey(key)) {
      row->apply(s, value, SettingSource::kRequest);
    }
  }
  return s;
}

std::vector<std::string> SettingKeysIn(std::string_view raw_query) {
  std::vector<std::string> keys;
  for (auto& [key, value] : ParseQuery(raw_query)) {
    if (SettingForQueryKey(key) && std::find(keys.begin(), keys.end(), key) == keys.end()) {
      // The key is moved out only after the search for repeats has read it; the pairs belong to
      // this loop alone.
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

// Gives a pair for each row, unset settings included, and the values are plain, not
// percent-encoded. Reading them back is not quite neutral: an unset prefix returns as an empty one
// that is set, and an unset on-error choice as an explicit "remove".
std::vector<std::pair<std::string, std::string>> SettingsToQuery(const PageSettings& s) {
  std::vector<std::pair<std::string, std::string>> q;
  for (const auto& row : kTable) {
    q.emplace_back(std::string(row.query), row.show(s));
  }
  return q;
}

std::vector<page::PageStep> SettingsSteps(const PageSettings& s) {
  std::vector<page::PageStep> steps;
  auto put = [&](const char16_t* name, Variant v) {
    steps.push_back({page::PageStep::Kind::kPut, name, {std::move(v)}});
  };
  std::vector<Variant> exts(s.extensions.begin(), s.extensions.end());
  // Called even with no extensions, since the call without arguments is itself a setting: every
  // file that has an extension is accepted.
  steps.push_back({page::PageStep::Kind::kCall, u"FileExtensionList", std::move(exts)});
  if (s.quota) {
    // Dereferenced without a test, which holds for a quota stored by ApplyQuota, as that has
    // already parsed the same text. Code that sets the field another way must check it first.
    put(u"UserDiskQuota", Variant::Money(*Currency::ParseDecimal(*s.quota)));
  }
  if (s.prefix) {
    put(u"SaveFileWithPrefix", Variant(*s.prefix));
  }
  if (s.suffix) {
    put(u"SaveFileWithSuffix", Variant(*s.suffix));
  }
  // An empty list makes no call at all, unlike the extensions above.
  if (!s.saved_names.empty()) {
    std::vector<Variant> names(s.saved_names.begin(), s.saved_names.end());
    steps.push_back({page::PageStep::Kind::kCall, u"SaveUploadedFilesAs", std::move(names)});
  }
  if (s.reject_empty_extension) {
    put(u"RejectEmptyExtension", Variant::Boolean(*s.reject_empty_extension));
  }
  if (s.remove_on_error) {
    put(u"RemoveUploadedFilesOnError", Variant::Boolean(*s.remove_on_error));
  }
  // Only "db" has a step. "disk" and "both" give the same list, so what tells those two apart is
  // s.store, not these steps.
  if (s.store == StoreMode::kDatabaseOnly) {
    put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  }
  return steps;
}

}  // namespace kelvo::web
