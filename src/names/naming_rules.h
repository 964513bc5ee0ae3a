// NamingRules: the page's settings that decide the stored name of a file part and whether
// the part is accepted: the extension list, the saved-name list, RejectEmptyExtension,
// SaveFileWithPrefix and SaveFileWithSuffix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/automation/variant.h"

namespace kelvo::names {

struct StoredName {
  Text name;         // the stored name, without a directory
  Text path;         // the upload path followed by the name
  Text query_value;  // the ServerName query value when it named the file, else empty
  // True when the name came from the request (client name or query value) rather than
  // from a saved-name entry of the page.
  bool from_request = true;
  // The name the request chose (the client name without its path, or the query value),
  // before the page's prefix and suffix; empty when a saved-name entry named the file.
  Text requested;
  // The ServerName value the request asked for when CleanServerName refused it and the
  // client name named the file instead; else empty.
  Text refused_query_value;
};

class NamingRules {
 public:
  // FileExtensionList: no argument gives "*"; each argument as text, lower case. An
  // argument without a text form raises the conversion error; the list then holds the
  // arguments before it.
  void SetExtensionList(std::span<const Variant> args);
  // SaveUploadedFilesAs: no argument leaves the list as it was.
  void SetSavedNames(std::span<const Variant> args);

  // The saved-name entry at `index` (from 0), or the empty text. Never fails.
  Text SavedNameAt(std::int16_t index) const;
  // Quotes stripped (one pair of each kind); the empty text for a refused character.
  // Raises 5 for a lone quote.
  static Text CleanServerName(TextView requested);
  // The extension test of a file name. Never fails.
  bool IsExtensionAllowed(TextView file_name) const;
  // The stored name of file part `n` from the client name as sent, the raw query string
  // (empty when the request has none) and the prepared upload path.
  StoredName ResolveStoredName(TextView client_name, std::int16_t n, TextView raw_query,
                               TextView upload_path) const;
  // The safety rules for names the request chose: the name on disk is the listed name, it
  // lies directly inside the upload directory, and its own extension passes the filter.
  // The request's part of the name is refused when it holds a NUL, "\", "/" or ":", a
  // control character (1-31), one of < > " | ? * (Windows refuses them all), a character
  // without a byte in the code page, or ends in "." or a blank (Windows drops those); when the
  // stored name is a device name (CON, NUL, COM1 ...) or longer than a directory entry can hold
  // (255 characters); and when the extension of the request's part fails IsExtensionAllowed.
  // The empty name, "." and ".." pass: their write meets a directory and fails with the access
  // error. Names the page chose pass these rules, but no stored name, whoever chose it (the
  // request, the page's prefix, suffix or saved names), may start with the reserved prefix of
  // the upload's own files (reserved_names.h).
  bool IsSafeToStore(const StoredName& stored) const;

  std::int16_t reject_empty_extension = -1;
  Text prefix;
  Text suffix;
  const std::optional<std::vector<Text>>& extension_list() const { return extensions_; }
  const std::optional<std::vector<Text>>& saved_names() const { return saved_names_; }

 private:
  std::optional<std::vector<Text>> extensions_;
  std::optional<std::vector<Text>> saved_names_;
};

}  // namespace kelvo::names
