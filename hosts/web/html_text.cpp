/*
 * Turns the component's text and host bytes into HTML, and bytes into percent-encoded URL parts.
 * ShownHtml and ShownBytesHtml both end in EscapeHtml, so its order (repair the text first, then
 * escape it) holds for both; PercentEncode stands apart and works on raw bytes without decoding
 * them.
 */
#include "web/html_text.h"

#include <cstdint>

#include "platform/codepage/codepage.h"

namespace kelvo::web {

std::string EscapeHtml(std::string_view utf8) {
  // Through UTF-16 and back: every invalid sequence becomes U+FFFD on the way.
  Text text = FromUtf8(utf8);
  for (auto& c : text) {
    if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F) {
      c = 0xFFFD;
    }
  }
  std::string clean = ToUtf8(text);
  std::string out;
  // An eighth more is only a first guess; a text with many references grows past it.
  out.reserve(clean.size() + clean.size() / 8);
  for (char c : clean) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ShownHtml(TextView text) { return EscapeHtml(codepage::TextToBytes(text)); }

std::string ShownBytesHtml(std::string_view bytes) { return EscapeHtml(bytes); }

std::string PercentEncode(std::string_view bytes) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that both shifts below index kHex from 0 to 15: byte 0xE9 gives "%E9".
  for (unsigned char c : bytes) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace kelvo::web
