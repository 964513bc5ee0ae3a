/*
 * Folds a value's kind, length and bytes into 64 bits, a machine word at a time, so digests
 * compare only between machines of one byte order.
 */
#include "platform/database/value_digest.h"

#include <cstring>

namespace kelvo::database {

namespace {
constexpr std::uint64_t kMul = 0x9FB21C651E98DF25ull;

std::uint64_t Mix(std::uint64_t h, std::uint64_t w) {
  h ^= w;
  h *= kMul;
  return h ^ (h >> 29);
}
}  // namespace

std::uint64_t ValueDigest(int kind, std::span<const std::uint8_t> bytes) {
  std::uint64_t h = Mix(0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(kind), bytes.size());
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = Mix(h, w);
  }
  // The last 0 to 7 bytes are padded with zeros; the length mixed in first separates real zeros
  // from padding.
  std::uint64_t tail = 0;
  if (i < bytes.size()) {
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  }
  return Mix(h, tail ^ 0xFF);
}

}  // namespace kelvo::database
