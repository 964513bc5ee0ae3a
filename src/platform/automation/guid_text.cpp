/*
 * Formats identifiers as fixed-width hexadecimal groups and parses them back. Parsing first
 * settles the length and dashes, then reads each field at a fixed offset.
 */
#include "platform/automation/guid_text.h"

#include <cstdio>

#include "platform/automation/ascii_text.h"

namespace kelvo {

std::string GuidDigits(const Guid& g) {
  // The text takes 36 characters and a terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

std::string GuidToString(const Guid& guid) {
  std::string text(1, '{');
  text += GuidDigits(guid);
  text += '}';
  return text;
}

namespace {

// Reads `digits` hexadecimal digits at text[pos...]; false when one is not a digit.
bool ReadHex(std::string_view text, size_t pos, int digits, std::uint64_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexDigitValue(text[pos + i]);
    if (v < 0) {
      return false;
    }
    // Callers ask for at most 8 digits, so 64 bits cannot overflow.
    out = out * 16 + static_cast<unsigned>(v);
  }
  return true;
}

}  // namespace

std::optional<Guid> ParseGuid(std::string_view text) {
  // Braces come off only as a pair; with just one, the text fails the length test below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  // The length is tested first, which keeps these indexes and all later reads within the text.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  Guid g{};
  std::uint64_t v = 0;
  if (!ReadHex(text, 0, 8, v)) {
    return std::nullopt;
  }
  g.data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(text, 9, 4, v)) {
    return std::nullopt;
  }
  g.data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, 14, 4, v)) {
    return std::nullopt;
  }
  g.data3 = static_cast<std::uint16_t>(v);
  // Offsets of the last eight bytes, two digits each; the step from 21 to 24 skips the dash at 23.
  const size_t byte_at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, byte_at[i], 2, v)) {
      return std::nullopt;
    }
    g.data4[i] = static_cast<std::uint8_t>(v);
  }
  return g;
}

}  // namespace kelvo
