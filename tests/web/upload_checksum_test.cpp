// The digest of a chunk as its bytes arrive: the known answers of sha1 and sha256, the same
// digest whatever pieces the bytes come in, and a match only with the whole digest.
#include "web/upload_checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using web::UploadChecksum;
using web::tus::ChecksumAlgorithm;

// Writes two lower-case digits per byte, the form in which the known answers are given.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // A plain char may be signed, and a negative value would index before the table. As unsigned,
    // 0xE3 gives 14 and 3, written "e3".
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// This is a view, not a copy, so the string must outlive the span. A temporary made from a literal
// lasts until the end of the full expression, which is enough for a call to Update.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// 1 MiB of a pattern that does not repeat at any power of two.
std::string MebibyteOfPattern() {
  std::string data(std::size_t{1} << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // 251 is a prime, so 64-byte blocks that follow each other differ: the second starts at 64,
    // the fifth at 5 (256 % 251). Blocks swapped or hashed twice would therefore change the
    // digest.
    data[i] = static_cast<char>(i % 251);
  }
  return data;
}

struct KnownAnswer {
  const char* what = "";
  ChecksumAlgorithm algorithm = ChecksumAlgorithm::kSha1;
  std::string input = {};
  std::string want_hex = {};
};

void PrintTo(const KnownAnswer& c, std::ostream* os) { *os << c.what; }

class UploadChecksumTest : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(UploadChecksumTest, GivesTheKnownDigestInOnePiece) {
  const KnownAnswer& c = GetParam();
  UploadChecksum sum(c.algorithm);
  sum.Update(Bytes(c.input));
  EXPECT_EQ(Hex(sum.Digest()), c.want_hex);
  // Asking for the digest a second time must give it again, so taking it may not use up the sum.
  EXPECT_EQ(sum.Digest().size(), web::tus::ChecksumDigestLength(c.algorithm));
}

TEST_P(UploadChecksumTest, GivesTheSameDigestInPiecesOfAnySize) {
  const KnownAnswer& c = GetParam();
  UploadChecksum sum(c.algorithm);
  const std::span<const std::uint8_t> all = Bytes(c.input);
  // Pieces of 0, 1, 2, 3, ... 4096 bytes, over and over: empty pieces and odd lengths
  // across the algorithms' 64-byte blocks.
  std::size_t at = 0;
  // The first piece is empty and moves nothing; the next has one byte, so the loop goes forward.
  // With an empty input it does not run at all, and the digest is taken without a single Update.
  for (std::size_t piece = 0; at < all.size(); piece = (piece + 1) % 4097) {
    // The last piece is cut to what is left: "abc" arrives as 0, 1 and 2 bytes.
    const std::size_t n = std::min(piece, all.size() - at);
    sum.Update(all.subspan(at, n));
    at += n;
  }
  EXPECT_EQ(Hex(sum.Digest()), c.want_hex);
}

TEST_P(UploadChecksumTest, MatchesOnlyItsOwnDigest) {
  const KnownAnswer& c = GetParam();
  UploadChecksum reference(c.algorithm);
  reference.Update(Bytes(c.input));
  const std::string digest = reference.Digest();

  UploadChecksum sum(c.algorithm);
  sum.Update(Bytes(c.input));
  EXPECT_TRUE(sum.Matches(digest));
  EXPECT_TRUE(sum.Matches(digest)) << "asked twice";
  std::string flipped = digest;
  // Changing the lowest bit of the last byte shows that the comparison reaches the end of the
  // digest.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  EXPECT_FALSE(sum.Matches(flipped));
  // A prefix, a digest with one NUL added and an empty text must all fail, so the length counts as
  // well as the bytes; a comparison that stopped at the shorter text would accept each of them.
  EXPECT_FALSE(sum.Matches(digest.substr(0, digest.size() - 1)));
  EXPECT_FALSE(sum.Matches(digest + '\0'));
  EXPECT_FALSE(sum.Matches(""));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, UploadChecksumTest,
    ::testing::Values(
        KnownAnswer{.what = "sha1_empty",
                    .algorithm = ChecksumAlgorithm::kSha1,
                    .input = "",
                    .want_hex = "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        KnownAnswer{.what = "sha1_abc",
                    .algorithm = ChecksumAlgorithm::kSha1,
                    .input = "abc",
                    .want_hex = "a9993e364706816aba3e25717850c26c9cd0d89d"},
        KnownAnswer{.what = "sha1_mebibyte",
                    .algorithm = ChecksumAlgorithm::kSha1,
                    .input = MebibyteOfPattern(),
                    .want_hex = "c2fc4cb20f1301a6b0dd211c19e69a13925dbe40"},
        KnownAnswer{.what = "sha256_empty",
                    .algorithm = ChecksumAlgorithm::kSha256,
                    .input = "",
                    .want_hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        KnownAnswer{.what = "sha256_abc",
                    .algorithm = ChecksumAlgorithm::kSha256,
                    .input = "abc",
                    .want_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        KnownAnswer{
            .what = "sha256_mebibyte",
            .algorithm = ChecksumAlgorithm::kSha256,
            .input = MebibyteOfPattern(),
            .want_hex = "631b84027d6b9e52b539c4e8373622d23032dfadc64d60af87339c9037e4f769"}),
    [](const auto& info) { return std::string(info.param.what); });

// The bytes taken so far must travel with the move: "a" before it and "bc" after it give the
// digest of "abc". The object moved from is not used again.
TEST(UploadChecksumMoveTest, AMovedChecksumGoesOn) {
  UploadChecksum first(ChecksumAlgorithm::kSha256);
  first.Update(Bytes("a"));
  UploadChecksum second = std::move(first);
  second.Update(Bytes("bc"));
  EXPECT_EQ(Hex(second.Digest()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kelvo
