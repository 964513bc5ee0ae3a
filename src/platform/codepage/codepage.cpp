/*
 * Converts single characters to and from windows-1252 bytes, with a table for bytes 0x80 to 0x9F
 * and plain equality elsewhere.
 */
#include "platform/codepage/codepage.h"

#include <array>

namespace kelvo::codepage {

namespace {

// 0x80..0x9F of windows-1252; the five unassigned bytes map to their C1 controls.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Answers -1 for a character without a byte, which keeps that case apart from a real "?".
int ByteOf(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    return c;
  }
  // The index is the offset from 0x80: U+2026 sits at index 5 and gives 0x85.
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == c) {
      return 0x80 + i;
    }
  }
  return -1;
}

}  // namespace

char16_t CharOfByte(std::uint8_t byte) {
  return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : static_cast<char16_t>(byte);
}

std::uint8_t ByteOfChar(char16_t c) {
  int b = ByteOf(c);
  return b < 0 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(b);
}

bool HasByte(char16_t c) { return ByteOf(c) >= 0; }

}  // namespace kelvo::codepage
