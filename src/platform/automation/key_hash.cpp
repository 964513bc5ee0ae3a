/*
 * Hashes text by folding each unit's case and feeding four units at a time to a keyed SipHash
 * state.
 */
#include "platform/automation/key_hash.h"

#include <array>
#include <bit>
#include <cstdint>
#include <random>

namespace kelvo {

namespace {

using Key = std::array<std::uint64_t, 2>;

const Key& ProcessKey() {
  // The static is initialized once, even with concurrent first calls. The key differs between
  // processes, so hashes must not be stored or shared beyond this one.
  static const Key key = [] {
    std::random_device device;
    auto word = [&] { return (std::uint64_t{device()} << 32) ^ device(); };
    return Key{word(), word()};
  }();
  return key;
}

class SipHash13 {
 public:
  explicit SipHash13(const Key& k)
      : v0_(k[0] ^ 0x736f6d6570736575),
        v1_(k[1] ^ 0x646f72616e646f6d),
        v2_(k[0] ^ 0x6c7967656e657261),
        v3_(k[1] ^ 0x7465646279746573) {}

  // One round per block and three in Finish are the 1 and 3 of SipHash-1-3.
  void Block(std::uint64_t m) {
    v3_ ^= m;
    Round();
    v0_ ^= m;
  }

  std::uint64_t Finish(std::uint64_t last) {
    Block(last);
    v2_ ^= 0xff;
    Round();
    Round();
    Round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void Round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13) ^ v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17) ^ v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
};

}  // namespace

std::uint64_t CaseFoldHash::operator()(TextView text) const {
  // Four folded 16-bit units per 64-bit block, little-endian; the last block carries the
  // length in bytes in its top byte, as the algorithm pads.
  SipHash13 h(ProcessKey());
  std::uint64_t block = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    block |= std::uint64_t{FoldCase(text[i])} << (16 * (i % 4));
    if (i % 4 == 3) {
      h.Block(block);
      block = 0;
    }
  }
  const std::uint64_t bytes = 2 * std::uint64_t{text.size()};
  // At most three units, 48 bits, remain in block, so the top byte is free. Five units leave one
  // here with a length of 10; only the length's low eight bits survive the shift.
  return h.Finish(block | (bytes << 56));
}

}  // namespace kelvo
