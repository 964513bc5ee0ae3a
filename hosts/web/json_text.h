// Small JSON answers of the web application (errors, the list of stored files, the page's
// own description), written from host bytes read as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::web {

// `utf8` as a JSON string literal, quotes included; control characters as \u escapes and
// invalid UTF-8 as U+FFFD, so the answer is always valid JSON.
std::string JsonString(std::string_view utf8);

// Builds one JSON object member by member, in order.
class JsonObjectText {
 public:
  JsonObjectText& Text(std::string_view key, std::string_view utf8);
  JsonObjectText& Number(std::string_view key, std::int64_t n);
  JsonObjectText& Bool(std::string_view key, bool b);
  // `json` must already be JSON text (an object, an array, a literal).
  JsonObjectText& Raw(std::string_view key, std::string_view json);
  std::string Done() const { return "{" + body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_;
};

// The JSON array of already written JSON values.
std::string JsonArrayText(const std::vector<std::string>& values);

}  // namespace kelvo::web
