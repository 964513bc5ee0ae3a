// Fuzzes the header values of resumable uploads with any bytes: Upload-Length and
// Upload-Offset, Upload-Metadata, Upload-Checksum, and the base64 beneath the last two.
// Nothing may crash, and what a parser accepts must be what the server can write back:
// metadata it read, written with EncodeMetadata, reads back as the same pairs; a length
// is the same digits; a checksum's digest has its algorithm's length and spells the same;
// base64 has one spelling per value. Pairs made from the input (any bytes as values)
// must come back through EncodeMetadata and ParseMetadata too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "web/base64_text.h"
#include "web/tus_headers.h"

using namespace kelvo::web;

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void CheckLength(std::string_view input) {
  const auto n = tus::ParseLength(input);
  if (!n) return;
  if (*n > static_cast<std::uint64_t>(INT64_MAX)) std::abort();
  std::string_view digits = TrimBlanks(input);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (std::to_string(*n) != digits) std::abort();
}

void CheckMetadata(std::string_view input) {
  const auto pairs = tus::ParseMetadata(input);
  if (!pairs) return;
  if (pairs->size() > tus::kMaxMetadataPairs) std::abort();
  const std::string again = tus::EncodeMetadata(*pairs);
  if (tus::ParseMetadata(again) != pairs) std::abort();
  // The written form is the shortest: writing it again changes nothing.
  if (tus::EncodeMetadata(*tus::ParseMetadata(again)) != again) std::abort();
}

// Pairs made from the input: the bytes up to each 0xFF are one value, under keys "k0",
// "k1", ...; every value must come back as it was.
void CheckMadePairs(std::string_view input) {
  tus::Metadata pairs;
  while (pairs.size() < tus::kMaxMetadataPairs) {
    const std::size_t cut = input.find('\xff');
    pairs.emplace_back("k" + std::to_string(pairs.size()), std::string(input.substr(0, cut)));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  if (tus::ParseMetadata(tus::EncodeMetadata(pairs)) != pairs) std::abort();
}

void CheckChecksum(std::string_view input) {
  const tus::ChecksumHeader header = tus::ParseChecksum(input);
  if (const auto* request = std::get_if<tus::ChecksumRequest>(&header)) {
    if (request->digest.size() != tus::ChecksumDigestLength(request->algorithm)) std::abort();
    const std::string spelled = std::string(tus::ChecksumAlgorithmName(request->algorithm)) + " " +
                                EncodeBase64(request->digest);
    if (spelled != TrimBlanks(input)) std::abort();
  } else if (const auto* unknown = std::get_if<tus::UnknownAlgorithm>(&header)) {
    if (unknown->name.empty() || unknown->name == "sha1" || unknown->name == "sha256") {
      std::abort();
    }
  }
}

void CheckBase64(std::string_view input) {
  const auto bytes = DecodeBase64(input);
  if (bytes && EncodeBase64(*bytes) != input) std::abort();
  if (DecodeBase64(EncodeBase64(input)) != input) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckLength(input);
  CheckMetadata(input);
  CheckMadePairs(input);
  CheckChecksum(input);
  CheckBase64(input);
  return 0;
}
