/*
 * Converts bytes to base64 text and back, three bytes to four characters at a time. One alphabet
 * string serves both directions: encoding indexes it, and decoding looks characters up in a
 * reverse table computed from it at compile time. Decoding gives no partial result: one bad
 * character or group discards what was decoded before it.
 */
#include "web/base64_text.h"

#include <array>
#include <cstdint>

namespace kelvo::web {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, -1 for a byte outside it ("=" included).
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

// The cast matters where char is signed: a byte of 0x80 or above would otherwise index before the
// table.
int ValueOf(char c) { return kValues[static_cast<unsigned char>(c)]; }

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make one 24-bit number, cut into four 6-bit indexes: "abc" is 0x616263, which
    // gives 24, 22, 9 and 35, the letters YWJj.
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
        static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) {
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    }
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += left == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // "=" may stand only in the last group, as its last one or two characters.
    const std::size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    std::uint32_t group = 0;
    // Only the characters before the padding are looked up, so an "=" anywhere else finds -1 and
    // the text is refused.
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      const int v = ValueOf(text[i + k]);
      if (v < 0) {
        return std::nullopt;
      }
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    // Moves a short group up to where a full one has its bytes: "YWI=" gathers 0x18588, which
    // becomes 0x616200, the bytes "ab". "YWJ=" becomes 0x616240, whose low byte fails the test
    // below.
    group <<= 6 * padding;
    // One padding character leaves 2 bits unused, two leave 4: they must be zero, or two
    // texts would mean the same bytes.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      return std::nullopt;
    }
    out += static_cast<char>(group >> 16);
    if (padding < 2) {
      out += static_cast<char>((group >> 8) & 0xFF);
    }
    if (padding < 1) {
      out += static_cast<char>(group & 0xFF);
    }
  }
  return out;
}

}  // namespace kelvo::web
