// Whole texts through the code page, the same on every system: each binding answers for one
// byte and one character, and this walks a text or a run of bytes with it.
#include <array>

#include "platform/codepage/codepage.h"

namespace kelvo::codepage {

Text BytesToText(std::span<const std::uint8_t> bytes) {
  // One table look-up per byte: field values and names of a whole body pass through here.
  static const std::array<char16_t, 256> kChars = [] {
    std::array<char16_t, 256> chars{};
    for (int b = 0; b < 256; ++b) {
      chars[static_cast<size_t>(b)] = CharOfByte(static_cast<std::uint8_t>(b));
    }
    return chars;
  }();
  Text out;
  out.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[i] = kChars[bytes[i]];
  }
  return out;
}

std::string TextToBytes(TextView text) {
  std::string out;
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(ByteOfChar(text[i]));
  }
  return out;
}

}  // namespace kelvo::codepage
