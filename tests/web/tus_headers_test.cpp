// The header values of resumable uploads as a client sends them: lengths and offsets,
// creation metadata (the examples of the tus 1.0 text among them), and chunk checksums.
// Each is understood whole or refused.
#include "web/tus_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "web/base64_text.h"

namespace kelvo {
namespace {

using web::tus::ChecksumAlgorithm;
using web::tus::Metadata;

// --- Upload-Length and Upload-Offset -------------------------------------------------------

struct LengthCase {
  // The wanted value starts as nullopt, so a case that names none expects a refusal.
  const char* what = "";
  std::string value = {};
  std::optional<std::uint64_t> want = std::nullopt;  // nullopt: refused
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

class LengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthTest, ReadsDigitsOnly) {
  const LengthCase& c = GetParam();
  // Comparing the optionals as a whole tells a refusal from a zero: "0" must give a value of 0,
  // and the empty text must give none.
  EXPECT_EQ(web::tus::ParseLength(c.value), c.want);
}

// The largest length taken is 2^63 - 1, so an accepted length also fits a signed 64-bit integer;
// 2^63 and 2^64 - 1 are refused although they fit the unsigned result. Twenty digits are refused
// even when their value is 1, while the largest length has nineteen. The text with a NUL is built
// with an explicit length, because a plain literal would end at the NUL and pass as "12".
INSTANTIATE_TEST_SUITE_P(
    Values, LengthTest,
    ::testing::Values(LengthCase{.what = "zero", .value = "0", .want = 0},
                      LengthCase{.what = "a_length", .value = "104857600", .want = 104857600},
                      LengthCase{.what = "leading_zeros", .value = "007", .want = 7},
                      LengthCase{.what = "largest_file_length",
                                 .value = "9223372036854775807",
                                 .want = 9223372036854775807ULL},
                      LengthCase{
                          .what = "blanks_of_the_field_around_it", .value = " 12\t", .want = 12},
                      LengthCase{.what = "one_past_the_largest", .value = "9223372036854775808"},
                      LengthCase{.what = "largest_unsigned", .value = "18446744073709551615"},
                      LengthCase{.what = "twenty_digits", .value = "00000000000000000001"},
                      LengthCase{.what = "many_digits", .value = std::string(400, '9')},
                      LengthCase{.what = "empty", .value = ""},
                      LengthCase{.what = "blank", .value = "  "},
                      LengthCase{.what = "minus_sign", .value = "-1"},
                      LengthCase{.what = "plus_sign", .value = "+1"},
                      LengthCase{.what = "blank_inside", .value = "1 2"},
                      LengthCase{.what = "fraction", .value = "1.5"},
                      LengthCase{.what = "exponent", .value = "1e6"},
                      LengthCase{.what = "hexadecimal", .value = "0x10"},
                      LengthCase{.what = "list", .value = "1,2"},
                      LengthCase{.what = "nul_after_digits", .value = std::string("12\0", 3)},
                      LengthCase{.what = "arabic_indic_digit", .value = "\xd9\xa1"}),
    [](const auto& info) { return std::string(info.param.what); });

// --- Upload-Metadata ---------------------------------------------------------------------

struct MetadataCase {
  const char* what = "";
  std::string header = {};
  // The limit is part of the case, so that small limits can be tried without long headers; cases
  // that leave it out use the parser's own constant.
  std::size_t max_pairs = web::tus::kMaxMetadataPairs;
  std::optional<Metadata> want = std::nullopt;  // nullopt: refused
};

void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.what; }

class MetadataTest : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(MetadataTest, ReadsPairsOrRefusesTheHeader) {
  const MetadataCase& c = GetParam();
  // Metadata is compared pair by pair in order, so the parser must keep the order of the header as
  // well as its contents.
  EXPECT_EQ(web::tus::ParseMetadata(c.header, c.max_pairs), c.want);
}

// Pairs "k0 dg==,k1 dg==,..." (each value "v").
std::string ManyPairs(std::size_t n) {
  // For n = 3 this gives "k0 dg==,k1 dg==,k2 dg==", where dg== is the base64 of "v".
  std::string header;
  for (std::size_t i = 0; i < n; ++i) {
    // The comma goes before each pair but the first, because a trailing comma alone would get the
    // header refused and hide what the limit does.
    header += i ? ",k" : "k";
    header += std::to_string(i);
    header += " dg==";
  }
  return header;
}

// The result ParseMetadata should give for ManyPairs(n): keys k0, k1 and so on in header order,
// each with the decoded value "v". The two helpers must change together.
Metadata ManyValues(std::size_t n) {
  Metadata pairs;
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = "k";
    key += std::to_string(i);
    pairs.emplace_back(std::move(key), "v");
  }
  return pairs;
}

// Pairs are split at commas before values are decoded, so a comma inside a decoded value does no
// harm: ACwA is the bytes 00 2C 00. Base64 must be the padded standard form: Zm8 lacks its pad,
// -_-_ uses the URL alphabet, and Zh== decodes to "f" with leftover bits that are not zero, where
// Zg== is the proper spelling. One bad pair refuses the whole header. The NUL case gives its
// length, 8, so that the bytes after the NUL take part.
INSTANTIATE_TEST_SUITE_P(
    Headers, MetadataTest,
    ::testing::Values(
        MetadataCase{.what = "empty_header", .header = "", .want = Metadata{}},
        MetadataCase{.what = "blank_header", .header = " \t", .want = Metadata{}},
        // The example of the tus 1.0 text: a value, and a key alone.
        MetadataCase{
            .what = "protocol_example",
            .header = "filename d29ybGRfZG9taW5hdGlvbl9wbGFuLnBkZg==,is_confidential",
            .want = Metadata{{"filename", "world_domination_plan.pdf"}, {"is_confidential", ""}}},
        MetadataCase{.what = "the_keys_of_a_creation",
                     .header = "filename YS50eHQ=,filetype dGV4dC9wbGFpbg==,fieldname ZmlsZQ==",
                     .want = Metadata{{"filename", "a.txt"},
                                      {"filetype", "text/plain"},
                                      {"fieldname", "file"}}},
        MetadataCase{
            .what = "blanks_around_commas",
            .header = " filename YS50eHQ= ,\tfiletype dGV4dC9wbGFpbg==\t, x ",
            .want = Metadata{{"filename", "a.txt"}, {"filetype", "text/plain"}, {"x", ""}}},
        MetadataCase{.what = "utf8_name_bytes_as_sent",
                     .header = "filename w6l0w6kudHh0",
                     .want = Metadata{{"filename", "\xc3\xa9t\xc3\xa9.txt"}}},
        MetadataCase{.what = "value_with_nul_and_comma_bytes",
                     .header = "k ACwA",
                     .want = Metadata{{"k", std::string("\0,\0", 3)}}},
        MetadataCase{.what = "keys_differing_in_case_only",
                     .header = "Name YQ==,name Yg==",
                     .want = Metadata{{"Name", "a"}, {"name", "b"}}},
        MetadataCase{.what = "as_many_pairs_as_allowed",
                     .header = ManyPairs(web::tus::kMaxMetadataPairs),
                     .want = ManyValues(web::tus::kMaxMetadataPairs)},
        MetadataCase{.what = "one_pair_too_many",
                     .header = ManyPairs(web::tus::kMaxMetadataPairs + 1)},
        MetadataCase{.what = "a_lower_limit", .header = ManyPairs(3), .max_pairs = 2},
        MetadataCase{.what = "no_pairs_allowed", .header = "a", .max_pairs = 0},
        MetadataCase{.what = "duplicate_key", .header = "filename YQ==,filename Yg=="},
        MetadataCase{.what = "duplicate_key_alone", .header = "a,b,a"},
        MetadataCase{.what = "value_without_padding",
                     .header = "filename d29ybGRfZG9taW5hdGlvbl9wbGFuLnBkZg"},
        MetadataCase{.what = "value_with_one_pad_missing", .header = "k Zm8"},
        MetadataCase{.what = "value_with_leftover_bits", .header = "k Zh=="},
        MetadataCase{.what = "value_url_safe", .header = "k -_-_"},
        MetadataCase{.what = "value_not_base64", .header = "filename a.txt"},
        MetadataCase{.what = "two_spaces_before_the_value", .header = "k  Zm9v"},
        MetadataCase{.what = "tab_between_key_and_value", .header = "k\tZm9v"},
        MetadataCase{.what = "value_in_two_words", .header = "k Zm9v Zm9v"},
        MetadataCase{.what = "empty_pair_between", .header = "a YQ==,,b Yg=="},
        MetadataCase{.what = "trailing_comma", .header = "a YQ==,"},
        MetadataCase{.what = "leading_comma", .header = ",a YQ=="},
        MetadataCase{.what = "only_a_comma", .header = ","},
        // The blanks at the start belong to the comma before: what is left is a key alone.
        MetadataCase{.what = "blank_before_a_key_alone",
                     .header = "a YQ==, YQ==",
                     .want = Metadata{{"a", "a"}, {"YQ==", ""}}},
        MetadataCase{.what = "control_character_in_key", .header = std::string("a\x01 YQ==")},
        MetadataCase{.what = "nul_in_key", .header = std::string("a\0b YQ==", 8)}),
    [](const auto& info) { return std::string(info.param.what); });

// The pairs are the input and the wanted header is the exact text, so spacing and padding are
// checked along with the content.
struct EncodeCase {
  const char* what = "";
  Metadata pairs = {};
  std::string want = {};
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.what; }

class EncodeMetadataTest : public ::testing::TestWithParam<EncodeCase> {};

// The exact text is checked first and then parsed again, so a writer and a reader that shared the
// same mistake would still fail on the literal.
TEST_P(EncodeMetadataTest, WritesWhatReadsBack) {
  const EncodeCase& c = GetParam();
  const std::string header = web::tus::EncodeMetadata(c.pairs);
  EXPECT_EQ(header, c.want);
  // Reading back uses the default pair limit, so a case here must stay within it or the header
  // would be refused.
  EXPECT_EQ(web::tus::ParseMetadata(header), c.pairs);
}

// A pair with an empty value is written as its key alone, with no space after it, and no pairs at
// all give an empty header. The bytes 00 FF 2C become AP8s, which puts neither a NUL nor a stray
// comma into the header.
INSTANTIATE_TEST_SUITE_P(
    Pairs, EncodeMetadataTest,
    ::testing::Values(
        EncodeCase{.what = "none", .pairs = {}, .want = ""},
        EncodeCase{.what = "protocol_example",
                   .pairs = {{"filename", "world_domination_plan.pdf"}, {"is_confidential", ""}},
                   .want = "filename d29ybGRfZG9taW5hdGlvbl9wbGFuLnBkZg==,is_confidential"},
        EncodeCase{
            .what = "binary_value", .pairs = {{"k", std::string("\0\xff,", 3)}}, .want = "k AP8s"}),
    [](const auto& info) { return std::string(info.param.what); });

// --- Upload-Checksum ---------------------------------------------------------------------

enum class Kind { kRequest, kUnknown, kMalformed };

// A case expects a malformed header unless it says otherwise. The algorithm and digest are looked
// at for a request alone, the name for an unknown algorithm alone, so setting them in another case
// checks nothing.
struct ChecksumCase {
  const char* what = "";
  std::string header = {};
  Kind want = Kind::kMalformed;
  ChecksumAlgorithm want_algorithm = ChecksumAlgorithm::kSha1;
  std::string want_digest = {};  // base64, for kRequest
  std::string want_name = {};    // for kUnknown
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.what; }

class ChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

// ParseChecksum answers with a variant of three outcomes. Keeping an unknown algorithm apart from
// a malformed header lets a caller answer the two differently, so each case must land in its own
// alternative and not merely fail.
TEST_P(ChecksumTest, TellsACheckFromAnUnknownAlgorithmAndAMalformedHeader) {
  const ChecksumCase& c = GetParam();
  const web::tus::ChecksumHeader got = web::tus::ParseChecksum(c.header);
  switch (c.want) {
    case Kind::kRequest: {
      const auto* request = std::get_if<web::tus::ChecksumRequest>(&got);
      // get_if gives null for another alternative, so the test has to stop here before the pointer
      // is used.
      ASSERT_NE(request, nullptr);
      EXPECT_EQ(request->algorithm, c.want_algorithm);
      // The parsed digest is raw bytes, 20 for sha1, so the case's base64 is decoded before the
      // two are compared.
      EXPECT_EQ(request->digest, web::DecodeBase64(c.want_digest));
      break;
    }
    case Kind::kUnknown: {
      const auto* unknown = std::get_if<web::tus::UnknownAlgorithm>(&got);
      ASSERT_NE(unknown, nullptr);
      // The name is handed back as the client wrote it, which allows a message to tell which
      // algorithm was not offered.
      EXPECT_EQ(unknown->name, c.want_name);
      break;
    }
    case Kind::kMalformed:
      EXPECT_TRUE(std::holds_alternative<web::tus::Malformed>(got));
      break;
  }
}

// sha1 of "hello world" (the example of the tus 1.0 text) and sha256 of "abc".
constexpr const char* kSha1 = "Kq5sNclPz7QV2+lfQIuc6R7oRu0=";
// The same digest appears in hexadecimal in the tests of the running checksum: ba 78 16 there is
// ungW here.
constexpr const char* kSha256 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";

// A known name demands a digest of its own length, so swapping the sha1 and sha256 digests is
// malformed. The hexadecimal digest fails on length too: its 40 characters all belong to the
// base64 alphabet, but they decode to 30 bytes, not 20. An unknown name accepts a digest of
// another length, yet it must still be base64, so "md5 not-base64" is malformed and not unknown.
// Names are in lower case: "SHA1" is malformed, neither sha1 nor an unknown name.
INSTANTIATE_TEST_SUITE_P(
    Headers, ChecksumTest,
    ::testing::Values(
        ChecksumCase{.what = "sha1_protocol_example",
                     .header = std::string("sha1 ") + kSha1,
                     .want = Kind::kRequest,
                     .want_algorithm = ChecksumAlgorithm::kSha1,
                     .want_digest = kSha1},
        ChecksumCase{.what = "sha256",
                     .header = std::string("sha256 ") + kSha256,
                     .want = Kind::kRequest,
                     .want_algorithm = ChecksumAlgorithm::kSha256,
                     .want_digest = kSha256},
        ChecksumCase{.what = "blanks_of_the_field_around_it",
                     .header = std::string(" sha1 ") + kSha1 + "\t",
                     .want = Kind::kRequest,
                     .want_algorithm = ChecksumAlgorithm::kSha1,
                     .want_digest = kSha1},
        ChecksumCase{.what = "md5_unknown",
                     .header = "md5 XrY7u+Ae7tCTyyK7j1rNww==",
                     .want = Kind::kUnknown,
                     .want_name = "md5"},
        ChecksumCase{.what = "crc32_unknown",
                     .header = "crc32 AAAAAA==",
                     .want = Kind::kUnknown,
                     .want_name = "crc32"},
        ChecksumCase{.what = "sha512_unknown_any_length",
                     .header = "sha-512 Zm9v",
                     .want = Kind::kUnknown,
                     .want_name = "sha-512"},
        ChecksumCase{.what = "capitals_are_not_a_name", .header = std::string("SHA1 ") + kSha1},
        ChecksumCase{.what = "mixed_case", .header = std::string("Sha256 ") + kSha256},
        ChecksumCase{.what = "sha1_with_a_sha256_digest", .header = std::string("sha1 ") + kSha256},
        ChecksumCase{.what = "sha256_with_a_sha1_digest", .header = std::string("sha256 ") + kSha1},
        ChecksumCase{.what = "sha1_digest_too_short",
                     .header = "sha1 Kq5sNclPz7QV2+lfQIuc6R7oRg=="},
        ChecksumCase{.what = "empty_digest", .header = "sha1 "},
        ChecksumCase{.what = "no_digest", .header = "sha1"},
        ChecksumCase{.what = "empty", .header = ""},
        ChecksumCase{.what = "no_name", .header = std::string(" ") + kSha1},
        ChecksumCase{.what = "two_spaces", .header = std::string("sha1  ") + kSha1},
        ChecksumCase{.what = "tab_for_the_space", .header = std::string("sha1\t") + kSha1},
        ChecksumCase{.what = "digest_without_padding",
                     .header = "sha1 Kq5sNclPz7QV2+lfQIuc6R7oRu0"},
        ChecksumCase{.what = "hexadecimal_digest",
                     .header = "sha1 2aae6c35c94fcfb415dbe95f408b9ce91ee846ed"},
        ChecksumCase{.what = "unknown_name_with_a_bad_digest", .header = "md5 not-base64"},
        ChecksumCase{.what = "list_of_checksums",
                     .header = std::string("sha1 ") + kSha1 + ",sha256 " + kSha256},
        ChecksumCase{.what = "name_with_a_comma", .header = "sha,1 Zm9v"},
        ChecksumCase{.what = "name_outside_ascii", .header = "sh\xc3\xa4 Zm9v"}),
    [](const auto& info) { return std::string(info.param.what); });

// The lengths are in bytes of the raw digest, not of its base64. The list is one text joined by a
// comma without a blank, and it has to name the same algorithms that ParseChecksum takes as
// requests; adding an algorithm means changing all of these together.
TEST(ChecksumAlgorithmTest, NamesAndLengthsOfTheOfferedAlgorithms) {
  EXPECT_EQ(web::tus::ChecksumAlgorithmName(ChecksumAlgorithm::kSha1), "sha1");
  EXPECT_EQ(web::tus::ChecksumAlgorithmName(ChecksumAlgorithm::kSha256), "sha256");
  EXPECT_EQ(web::tus::ChecksumDigestLength(ChecksumAlgorithm::kSha1), 20U);
  EXPECT_EQ(web::tus::ChecksumDigestLength(ChecksumAlgorithm::kSha256), 32U);
  EXPECT_EQ(web::tus::kChecksumAlgorithms, "sha1,sha256");
}

}  // namespace
}  // namespace kelvo
