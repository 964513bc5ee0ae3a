#include "names/naming_rules.h"

#include <algorithm>
#include <array>
#include <string>

#include "names/name_functions.h"
#include "names/reserved_names.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"

namespace kelvo::names {

namespace {

constexpr TextView kEveryExtension = u"*";
constexpr TextView kServerNameKey = u"ServerName";

// The longest name one directory entry holds, on NTFS and on the usual POSIX file
// systems alike (there in bytes, and one character of the code page is one byte).
constexpr size_t kLongestEntry = 255;

// Each argument as text; `lower` puts it into lower case. A failing conversion leaves
// `list` holding the arguments before it and raises on.
std::vector<Text> TextsOf(std::span<const Variant> args, bool lower,
                          std::optional<std::vector<Text>>& list) {
  std::vector<Text> texts;
  texts.reserve(args.size());
  try {
    for (const Variant& arg : args) {
      texts.push_back(lower ? LowerCase(arg.ToText()) : arg.ToText());
    }
  } catch (const Failure&) {
    list = std::move(texts);
    throw;
  }
  return texts;
}

// Removes the first and the last character when both are `quote`. A name that is the
// quote alone asks for a negative length: the invalid-argument error.
void StripQuotes(Text& name, char16_t quote) {
  if (name.empty() || name.front() != quote || name.back() != quote) {
    return;
  }
  if (name.size() < 2) {
    RaiseRuntime(err::kInvalidArgument);
  }
  name = name.substr(1, name.size() - 2);
}

// The characters a requested name may not hold.
constexpr TextView kRefusedInServerName = u"|><*/\\:\"";

// The name after the last separator: the entry the file system creates.
TextView LastComponent(TextView name) {
  const size_t separator = name.find_last_of(u"\\/");
  return separator == TextView::npos ? name : name.substr(separator + 1);
}

// Windows opens the device, not a file, for these base names, with any extension.
bool IsDeviceName(TextView entry) {
  TextView base = entry.substr(0, entry.find(u'.'));
  while (!base.empty() && base.back() == u' ') {
    base.remove_suffix(1);
  }
  static constexpr std::array<TextView, 4> kPlain = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (TextView device : kPlain) {
    if (EqualsIgnoreCase(base, device)) {
      return true;
    }
  }
  if (base.size() != 4) {
    return false;
  }
  const bool numbered =
      EqualsIgnoreCase(base.substr(0, 3), u"COM") || EqualsIgnoreCase(base.substr(0, 3), u"LPT");
  const char16_t digit = base[3];
  return numbered &&
         ((digit >= u'0' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

// The characters a Windows directory refuses in a name beside the separators and ":".
constexpr TextView kRefusedByWindows = u"<>\"|?*";

// A character of a request's name that would make the name on disk another one, put it
// outside the upload directory, or fail on one build and not on another: the NUL ends
// the name in the file-system call, "\" and "/" separate, ":" starts a drive or a stream,
// a character without a byte in the code page would be stored as "?", and the control
// characters and < > " | ? * are refused by Windows (the DLL would fail the whole upload
// with 52 where Linux stores the file).
bool IsRefusedInStoredName(char16_t c) {
  return c < u' ' || c == u'\\' || c == u'/' || c == u':' ||
         kRefusedByWindows.find(c) != TextView::npos || !codepage::HasByte(c);
}

}  // namespace

void NamingRules::SetExtensionList(std::span<const Variant> args) {
  if (args.empty()) {
    extensions_ = std::vector<Text>{Text(kEveryExtension)};
    return;
  }
  extensions_ = TextsOf(args, true, extensions_);
}

void NamingRules::SetSavedNames(std::span<const Variant> args) {
  if (args.empty()) {
    return;
  }
  saved_names_ = TextsOf(args, false, saved_names_);
}

Text NamingRules::SavedNameAt(std::int16_t index) const {
  if (!saved_names_ || index < 0 || static_cast<size_t>(index) >= saved_names_->size()) {
    return Text();
  }
  return (*saved_names_)[static_cast<size_t>(index)];
}

Text NamingRules::CleanServerName(TextView requested) {
  Text name(requested);
  StripQuotes(name, u'"');
  StripQuotes(name, u'\'');
  if (name.find_first_of(kRefusedInServerName) != Text::npos) {
    return Text();
  }
  return name;
}

bool NamingRules::IsExtensionAllowed(TextView file_name) const {
  const Text extension = GetExtension(file_name);
  if (extension.empty()) {
    return reject_empty_extension != -1;
  }
  if (!extensions_) {
    return false;
  }
  const Text lower = LowerCase(extension);
  return std::ranges::any_of(
      *extensions_, [&](const Text& entry) { return entry == kEveryExtension || entry == lower; });
}

StoredName NamingRules::ResolveStoredName(TextView client_name, std::int16_t n, TextView raw_query,
                                          TextView upload_path) const {
  StoredName stored;
  Text name = StripClientPath(client_name);
  if (!raw_query.empty()) {
    Text key = Text(kServerNameKey) + TextFromAscii(std::to_string(n));
    Text asked = QueryStringValue(key, raw_query);
    Text requested = CleanServerName(asked);
    if (!requested.empty()) {
      name = requested;
      stored.query_value = std::move(requested);
    } else {
      stored.refused_query_value = std::move(asked);
    }
  }
  Text saved = SavedNameAt(static_cast<std::int16_t>(n - 1));
  if (!saved.empty()) {
    name = std::move(saved);
    stored.query_value.clear();
    stored.refused_query_value.clear();
    stored.from_request = false;
  } else {
    stored.requested = name;
  }

  name = prefix + name;
  if (!suffix.empty()) {
    name = StripExtension(name) + suffix + u"." + GetExtension(name);
  }
  stored.path = Text(upload_path) + name;
  stored.name = std::move(name);
  return stored;
}

bool NamingRules::IsSafeToStore(const StoredName& stored) const {
  // A reserved name is the write path's own, whichever source made it (the request, the
  // page's prefix, suffix or saved names): stored there, it would be hidden from the
  // listing, swept as a working file or taken for a kept copy.
  if (IsReservedName(LastComponent(stored.name))) {
    return false;
  }
  if (!stored.from_request) {
    return true;
  }
  const TextView requested = stored.requested;
  if (requested.empty() || requested == u"." || requested == u"..") {
    return true;
  }
  if (std::ranges::any_of(requested, IsRefusedInStoredName)) {
    return false;
  }
  if (requested.back() == u'.' || requested.back() == u' ') {
    return false;
  }
  const TextView entry = LastComponent(stored.name);
  if (entry.size() > kLongestEntry || IsDeviceName(entry)) {
    return false;
  }
  return IsExtensionAllowed(requested);
}

}  // namespace kelvo::names
