#include "web/page_settings.h"

#include <algorithm>
#include <stdexcept>

#include "platform/automation/currency.h"
#include "platform/codepage/codepage.h"
#include "web/request_text.h"

namespace kelvo::web {

namespace {

// Comma-separated entries, blanks around each one dropped; empty entries kept in place.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> out;
  if (TrimBlanks(list).empty()) {
    return out;
  }
  for (;;) {
    size_t comma = list.find(',');
    out.emplace_back(TrimBlanks(list.substr(0, comma)));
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
    out.push_back(BytesText(e));
  }
  return out;
}

bool IsExtensionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsEntrySeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; }

std::string Quota(std::string_view text) {
  std::string q(TrimBlanks(text));
  if (!Currency::ParseDecimal(q)) {
    throw std::invalid_argument("the quota '" + q + "' is not a number of bytes");
  }
  return q;
}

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
  return "disk";
}

// A name from outside the server, used in a stored path: refused when it could leave the
// upload directory or name something other than a plain file there.
void CheckOutsideName(std::string_view name, const char* what) {
  if (name.empty()) {
    return;
  }
  if (name == "." || name == "..") {
    throw std::invalid_argument(std::string(what) + " may not be '.' or '..'");
  }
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
    return (c | 0x20) - 'a' + 10;
  }
  return -1;
}

std::string Decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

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
    if (entry.rfind("*.", 0) == 0) {
      entry.erase(0, 2);
    } else if (entry.rfind('.', 0) == 0) {
      entry.erase(0, 1);
    }
    for (auto& c : entry) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    if (entry.empty() || !std::all_of(entry.begin(), entry.end(), IsExtensionChar)) {
      throw std::invalid_argument(
          "the extension '" + as_typed +
          "' is not one: an extension is made of letters, digits, _ and - (such as png or "
          "tar-gz), entries separated by commas, semicolons or blanks; leave the list empty to "
          "take every file that has an extension");
    }
    if (std::find(out.begin(), out.end(), entry) == out.end()) {
      out.push_back(std::move(entry));
    }
  }
  return out;
}

Text BytesText(std::string_view bytes) {
  return codepage::BytesToText({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string TextBytes(TextView text) { return codepage::TextToBytes(text); }

bool ApplySettingFlag(PageSettings& s, std::string_view flag, std::string_view value) {
  if (flag == "--ext") {
    s.extensions = Extensions(value);
  } else if (flag == "--quota") {
    s.quota = Quota(value);
  } else if (flag == "--prefix") {
    s.prefix = BytesText(value);
  } else if (flag == "--suffix") {
    s.suffix = BytesText(value);
  } else if (flag == "--save-as") {
    s.saved_names.clear();
    for (const auto& n : SplitList(value)) {
      s.saved_names.push_back(BytesText(n));
    }
  } else if (flag == "--no-extension") {
    s.reject_empty_extension = !YesNo(value, "accept", "reject", "--no-extension");
  } else if (flag == "--on-error") {
    s.remove_on_error = YesNo(value, "remove", "keep", "--on-error");
  } else if (flag == "--store") {
    s.store = Store(value);
  } else {
    return false;
  }
  return true;
}

bool IsSettingFlag(std::string_view flag) {
  for (const char* f : {"--ext", "--quota", "--prefix", "--suffix", "--save-as", "--no-extension",
                        "--on-error", "--store"}) {
    if (flag == f) {
      return true;
    }
  }
  return false;
}

const char* SettingFlagsHelp() {
  return R"(Page settings (the page's defaults; the person on the page may change them):
  --ext LIST            FileExtensionList with these extensions (such as jpg,png; a
                        leading . or *. is dropped; commas, semicolons or blanks
                        separate; letters, digits, _ and - only); empty (the default)
                        calls it without arguments, which accepts every file that
                        has an extension
  --quota BYTES         UserDiskQuota
  --prefix TEXT         SaveFileWithPrefix
  --suffix TEXT         SaveFileWithSuffix
  --save-as A,B,...     SaveUploadedFilesAs: the stored name of the 1st, 2nd ... file input
  --no-extension accept|reject
                        RejectEmptyExtension false|true (default reject)
  --on-error remove|keep
                        RemoveUploadedFilesOnError true|false (default remove)
  --store disk|both|db  files go to the upload directory (default), there and into the
                        database, or only into the database (LoadintoBLOBOnly)
)";
}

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

PageSettings SettingsFromQuery(PageSettings s, std::string_view raw_query) {
  for (const auto& [key, value] : ParseQuery(raw_query)) {
    if (key == "ext") {
      s.extensions = Extensions(value);
    } else if (key == "quota") {
      if (TrimBlanks(value).empty()) {
        s.quota.reset();
      } else {
        s.quota = Quota(value);
      }
    } else if (key == "prefix") {
      CheckOutsideName(value, "the prefix");
      s.prefix = BytesText(value);
    } else if (key == "suffix") {
      CheckOutsideName(value, "the suffix");
      s.suffix = BytesText(value);
    } else if (key == "saveas") {
      s.saved_names.clear();
      for (const auto& n : SplitList(value)) {
        CheckOutsideName(n, "the saved name");
        s.saved_names.push_back(BytesText(n));
      }
    } else if (key == "noext") {
      s.reject_empty_extension = !YesNo(value, "accept", "reject", "noext");
    } else if (key == "onerror") {
      s.remove_on_error = YesNo(value, "remove", "keep", "onerror");
    } else if (key == "store") {
      s.store = Store(value);
    }
    // Other keys (ServerName1 ...) are the component's to read from the raw query.
  }
  return s;
}

std::vector<std::pair<std::string, std::string>> SettingsToQuery(const PageSettings& s) {
  std::vector<std::pair<std::string, std::string>> q;
  q.emplace_back("ext", JoinText(s.extensions));
  q.emplace_back("quota", s.quota.value_or(""));
  q.emplace_back("prefix", TextBytes(s.prefix.value_or(Text())));
  q.emplace_back("suffix", TextBytes(s.suffix.value_or(Text())));
  q.emplace_back("saveas", JoinText(s.saved_names));
  q.emplace_back("noext", s.reject_empty_extension.value_or(true) ? "reject" : "accept");
  q.emplace_back("onerror", s.remove_on_error.value_or(true) ? "remove" : "keep");
  q.emplace_back("store", StoreName(s.store));
  return q;
}

std::vector<page::PageStep> SettingsSteps(const PageSettings& s) {
  std::vector<page::PageStep> steps;
  auto put = [&](const char16_t* name, Variant v) {
    steps.push_back({page::PageStep::Kind::kPut, name, {std::move(v)}});
  };
  std::vector<Variant> exts(s.extensions.begin(), s.extensions.end());
  steps.push_back({page::PageStep::Kind::kCall, u"FileExtensionList", std::move(exts)});
  if (s.quota) {
    put(u"UserDiskQuota", Variant::Money(*Currency::ParseDecimal(*s.quota)));
  }
  if (s.prefix) {
    put(u"SaveFileWithPrefix", Variant(*s.prefix));
  }
  if (s.suffix) {
    put(u"SaveFileWithSuffix", Variant(*s.suffix));
  }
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
  if (s.store == StoreMode::kDatabaseOnly) {
    put(u"LoadintoBLOBOnly", Variant::Boolean(true));
  }
  return steps;
}

}  // namespace kelvo::web
