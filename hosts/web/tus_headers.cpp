/*
 * Turns the header values of resumable uploads into numbers, pairs and digests, and writes
 * metadata back as text. Each parser strips the outer blanks, cuts the rest into string views and
 * stops at the first broken rule, so a caller gets a whole result or none. The functions share no
 * state and may be called in any order.
 */
#include "web/tus_headers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "web/base64_text.h"

namespace kelvo::web::tus {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `s` without the spaces and tabs at either end: the optional white space that RFC 9110
// puts around a field value and around the commas of a list.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && IsBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsControl(char c) {
  // As a signed char, a byte such as 0xC3 would be negative and pass for a control; the cast lets
  // keys hold bytes from 0x80 up.
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// A metadata key: not empty, no blank, comma or control character.
bool IsMetadataKey(std::string_view key) {
  return !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
    return IsBlank(c) || c == ',' || IsControl(c);
  });
}

// A checksum algorithm's name: printable ASCII without capitals, blanks or commas (the
// names are listed comma-separated in Tus-Checksum-Algorithm).
bool IsAlgorithmName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != ',' && !(c >= 'A' && c <= 'Z');
  });
}

std::optional<ChecksumAlgorithm> OfferedAlgorithm(std::string_view name) {
  for (ChecksumAlgorithm a : {ChecksumAlgorithm::kSha1, ChecksumAlgorithm::kSha256}) {
    if (name == ChecksumAlgorithmName(a)) {
      return a;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> ParseLength(std::string_view value) {
  value = TrimBlanks(value);
  constexpr std::size_t kMaxDigits = 19;
  // Leading zeros count as digits: "0010" gives 10, but twenty zeros are refused.
  if (value.empty() || value.size() > kMaxDigits) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // 19 digits fit an unsigned 64-bit number; the bound is checked once at the end.
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // INT64_MAX itself has 19 digits, so 9223372036854775808 passes the digit count and is refused
  // only here.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return n;
}

std::optional<Metadata> ParseMetadata(std::string_view header, std::size_t max_pairs) {
  header = TrimBlanks(header);
  Metadata pairs;
  if (header.empty()) {
    return pairs;
  }
  // The views point into the caller's header text, not into `pairs`, whose strings may move as the
  // vector grows.
  std::unordered_set<std::string_view> keys;
  while (true) {
    const std::size_t comma = header.find(',');
    const std::string_view pair = TrimBlanks(header.substr(0, comma));
    const std::size_t space = pair.find(' ');
    const std::string_view key = pair.substr(0, space);
    // The count is tested before the pair is added, so exactly `max_pairs` pairs pass and one more
    // is refused. An empty piece, as in "a,,b", fails as an empty key.
    if (!IsMetadataKey(key) || pairs.size() == max_pairs || !keys.insert(key).second) {
      return std::nullopt;
    }
    std::optional<std::string> value =
        space == std::string_view::npos ? std::string() : DecodeBase64(pair.substr(space + 1));
    if (!value) {
      return std::nullopt;
    }
    pairs.emplace_back(key, std::move(*value));
    if (comma == std::string_view::npos) {
      return pairs;
    }
    // In "a Zg==,b" the comma is at 6, so 7 characters go and "b" is left. After a trailing comma
    // nothing is left, and the next round refuses the empty key.
    header.remove_prefix(comma + 1);
  }
}

std::string EncodeMetadata(const Metadata& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) {
      out += ',';
    }
    out += key;
    if (!value.empty()) {
      out += ' ';
      out += EncodeBase64(value);
    }
  }
  return out;
}

std::string_view ChecksumAlgorithmName(ChecksumAlgorithm algorithm) {
  return algorithm == ChecksumAlgorithm::kSha1 ? "sha1" : "sha256";
}

std::size_t ChecksumDigestLength(ChecksumAlgorithm algorithm) {
  return algorithm == ChecksumAlgorithm::kSha1 ? 20 : 32;
}

ChecksumHeader ParseChecksum(std::string_view header) {
  header = TrimBlanks(header);
  const std::size_t space = header.find(' ');
  if (space == std::string_view::npos) {
    return Malformed{};
  }
  const std::string_view name = header.substr(0, space);
  std::optional<std::string> digest = DecodeBase64(header.substr(space + 1));
  // The form is judged before the offer: "md5" with a readable digest is unknown, with an
  // unreadable one malformed.
  if (!IsAlgorithmName(name) || !digest) {
    return Malformed{};
  }
  const std::optional<ChecksumAlgorithm> algorithm = OfferedAlgorithm(name);
  if (!algorithm) {
    return UnknownAlgorithm{std::string(name)};
  }
  // Only an offered algorithm has a length to compare with, so this follows the lookup.
  if (digest->size() != ChecksumDigestLength(*algorithm)) {
    return Malformed{};
  }
  return ChecksumRequest{*algorithm, std::move(*digest)};
}

}  // namespace kelvo::web::tus
