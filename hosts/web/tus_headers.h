// The header values of resumable uploads (the tus 1.0 protocol): the lengths and offsets,
// the metadata a creation carries, and the checksum of a chunk. Each parser takes a field
// value as the HTTP layer hands it over and either understands all of it or refuses it:
// nothing is guessed, so what the server keeps and echoes is what it understood.
//
//   ParseLength("1024")                          -> 1024
//   ParseMetadata("filename d29ybGQ=,secret")    -> {{"filename", "world"}, {"secret", ""}}
//   EncodeMetadata({{"filename", "world"}})      -> "filename d29ybGQ="
//   ParseChecksum("sha1 Kq5sNclPz7QV2+lfQIuc6R7oRu0=")
//                                                -> ChecksumRequest{kSha1, 20 raw bytes}
//
// Blanks (spaces and tabs) at either end of a whole value are the HTTP layer's and are
// passed over; inside, the grammar is exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::web::tus {

// Upload-Length, Upload-Offset: 1 to 19 decimal digits and nothing else, at most INT64_MAX
// (the largest length a file can have). No sign, no blanks inside.
std::optional<std::uint64_t> ParseLength(std::string_view value);

// The most key-value pairs an Upload-Metadata header may hold unless the caller says
// otherwise: a client has no use for more, and each pair costs the server a row's space.
inline constexpr std::size_t kMaxMetadataPairs = 32;

using Metadata = std::vector<std::pair<std::string, std::string>>;

// Upload-Metadata: pairs "key" or "key base64value" separated by commas, with blanks allowed
// around each comma. A key is not empty and holds no blank, comma or control character;
// keys are unique (compared byte for byte); a value is strict base64 (see base64_text.h)
// and comes back decoded; a key alone has the empty value. The empty header is no pairs.
// nullopt for anything else, or for more than `max_pairs` pairs. The pairs keep their order.
std::optional<Metadata> ParseMetadata(std::string_view header,
                                      std::size_t max_pairs = kMaxMetadataPairs);

// The Upload-Metadata value of `pairs`: "key base64value" joined by ",", a key alone where
// its value is empty. REQUIRES: keys as ParseMetadata accepts them (not empty, unique, no
// blank, comma or control character); then ParseMetadata gives `pairs` back.
std::string EncodeMetadata(const Metadata& pairs);

// The checksum algorithms a chunk may be checked with.
enum class ChecksumAlgorithm { kSha1, kSha256 };

// "sha1", "sha256": the algorithm's name in Upload-Checksum and Tus-Checksum-Algorithm.
std::string_view ChecksumAlgorithmName(ChecksumAlgorithm algorithm);

// The length of the algorithm's digest in bytes (20, 32).
std::size_t ChecksumDigestLength(ChecksumAlgorithm algorithm);

// Tus-Checksum-Algorithm: the names of every algorithm offered, comma-separated.
inline constexpr std::string_view kChecksumAlgorithms = "sha1,sha256";

// An Upload-Checksum the server can check: the algorithm and the digest's raw bytes (of the
// algorithm's length).
struct ChecksumRequest {
  ChecksumAlgorithm algorithm = ChecksumAlgorithm::kSha1;
  std::string digest;
};

// An Upload-Checksum in the protocol's form whose algorithm this server does not offer.
struct UnknownAlgorithm {
  std::string name;
};

// An Upload-Checksum not in the protocol's form: no single space between the name and the
// digest, a name with capitals or characters other than printable ASCII, a digest that is
// not strict base64, or one whose length is not the offered algorithm's.
struct Malformed {};

using ChecksumHeader = std::variant<ChecksumRequest, UnknownAlgorithm, Malformed>;

// Upload-Checksum: "<algorithm> <base64 digest>". Algorithm names are lower case, as the
// protocol writes them ("SHA1" is malformed, not unknown).
ChecksumHeader ParseChecksum(std::string_view header);

}  // namespace kelvo::web::tus
