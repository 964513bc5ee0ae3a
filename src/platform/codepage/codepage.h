// The system's single-byte (ANSI) code page, windows-1252, in one place. Every byte maps
// to one character and back (0x81, 0x8D, 0x8F, 0x90, 0x9D map to U+0081 ... so that no
// byte is lost); a character outside the code page becomes "?".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/text.h"

namespace kelvo::codepage {

char16_t CharOfByte(std::uint8_t byte);
// The byte of a character, or '?' when the code page has none for it.
std::uint8_t ByteOfChar(char16_t c);
bool HasByte(char16_t c);

Text BytesToText(std::span<const std::uint8_t> bytes);
// The same for bytes held as a string (a header, a query, a file name read from the host).
inline Text BytesToText(std::string_view bytes) {
  return BytesToText({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}
std::string TextToBytes(TextView text);

}  // namespace kelvo::codepage
