/*
 * Builds JSON by appending text. JsonString quotes keys and strings, walking the bytes one UTF-8
 * sequence at a time; the JsonObjectText methods write a key through Key, then the value, and Done
 * adds the braces. Raw and JsonArrayText copy values in unescaped, so those must be finished JSON.
 */
#include "web/json_text.h"

#include <cstdio>

namespace kelvo::web {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A lead byte of C0 or C1 could only start a two-byte form of an ASCII character, so it counts
  // as invalid.
  if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return n;
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    size_t n = Utf8Length(utf8, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte only, so a valid character right after a broken lead byte survives: C3 41
      // gives U+FFFD, then "A".
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(utf8.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

void JsonObjectText::Key(std::string_view key) {
  if (!body_.empty()) {
    body_ += ',';
  }
  body_ += JsonString(key) + ":";
}

JsonObjectText& JsonObjectText::Text(std::string_view key, std::string_view utf8) {
  Key(key);
  body_ += JsonString(utf8);
  return *this;
}

JsonObjectText& JsonObjectText::Number(std::string_view key, std::int64_t n) {
  Key(key);
  body_ += std::to_string(n);
  return *this;
}

JsonObjectText& JsonObjectText::Bool(std::string_view key, bool b) {
  Key(key);
  body_ += b ? "true" : "false";
  return *this;
}

JsonObjectText& JsonObjectText::Raw(std::string_view key, std::string_view json) {
  Key(key);
  body_ += json;
  return *this;
}

std::string JsonArrayText(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) {
      out += ',';
    }
    out += values[i];
  }
  return out + "]";
}

}  // namespace kelvo::web
