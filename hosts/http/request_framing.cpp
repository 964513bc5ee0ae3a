/*
 * Checks a parsed request in one pass over its header fields, then looks at its path, and returns
 * the first fault found as a sentence. Nothing is kept between calls.
 */
#include "http/request_framing.h"

#include <cctype>
#include <cstring>

namespace kelvo::http {

namespace {

// RFC 9110 5.6.2: a token's characters.
bool IsTokenChar(unsigned char c) {
  // strchr also matches the terminating zero of its list, so NUL has to be excluded first.
  return std::isalnum(c) != 0 || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (char c : name) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether the path (the target before any '?') holds "%00".
bool PathHoldsNul(std::string_view target) {
  // Without a '?' find gives npos and substr keeps the whole target. "/a%00?x" is refused,
  // "/a?x=%00" is not.
  const std::string_view path = target.substr(0, target.find('?'));
  return path.find("%00") != std::string_view::npos || path.find('\0') != std::string_view::npos;
}

}  // namespace

std::optional<std::string> FramingFault(const HeaderFields& fields, std::string_view target) {
  const std::string* length = nullptr;
  bool coding = false;
  for (const auto& [name, value] : fields) {
    if (!IsToken(name)) {
      return "A header field's name holds a blank or a character a name may not hold.";
    }
    if (EqualsNoCase(name, "Content-Length")) {
      // Compared as text: a repeated "5" passes, while "5" and "05" count as different.
      if (length && *length != value) {
        return "The request gives two different body lengths.";
      }
      length = &value;
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      coding = true;
    }
  }
  // Tested after the loop because the two fields may come in either order.
  if (length && coding) {
    return "The request gives both a body length and a transfer coding.";
  }
  if (PathHoldsNul(target)) {
    return "The request's path holds a NUL character.";
  }
  return std::nullopt;
}

}  // namespace kelvo::http
