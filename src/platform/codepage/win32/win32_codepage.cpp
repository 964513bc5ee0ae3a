// The code page on Windows: the system's ANSI code page, read once from the system. Each
// byte maps to the character the system gives it (a byte the code page leaves unassigned
// keeps its own value, as the system's conversion does), and a character maps back to the
// byte that gave it, or to "?".
#include <windows.h>

#include <array>
#include <unordered_map>

#include "platform/codepage/codepage.h"

namespace kelvo::codepage {

namespace {

struct Tables {
  std::array<char16_t, 256> chars{};
  std::unordered_map<char16_t, std::uint8_t> bytes;
};

const Tables& TheTables() {
  static const Tables tables = [] {
    Tables t;
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wide = 0;
      if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1) != 1) {
        wide = static_cast<wchar_t>(b);
      }
      t.chars[static_cast<size_t>(b)] = static_cast<char16_t>(wide);
    }
    // Later bytes do not take a character from an earlier one: the first byte wins.
    for (int b = 255; b >= 0; --b) {
      t.bytes[t.chars[static_cast<size_t>(b)]] = static_cast<std::uint8_t>(b);
    }
    return t;
  }();
  return tables;
}

}  // namespace

char16_t CharOfByte(std::uint8_t byte) { return TheTables().chars[byte]; }

std::uint8_t ByteOfChar(char16_t c) {
  const auto& bytes = TheTables().bytes;
  auto it = bytes.find(c);
  return it == bytes.end() ? static_cast<std::uint8_t>('?') : it->second;
}

bool HasByte(char16_t c) { return TheTables().bytes.count(c) != 0; }

}  // namespace kelvo::codepage
