// Base64 (RFC 4648, the standard alphabet, with padding), strictly: a header that carries
// base64 (a resumable upload's metadata and checksum) is read one way only, so that what
// the server keeps and echoes is exactly what it understood.
//
//   EncodeBase64("abc")     -> "YWJj"
//   DecodeBase64("YWI=")    -> "ab"
//   DecodeBase64("YWI")     -> nullopt (no padding)
//   DecodeBase64("YWJ=")    -> nullopt (bits after the last byte are not zero)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::web {

// `bytes` in base64, padded with "=" to a multiple of four characters.
std::string EncodeBase64(std::string_view bytes);

// The bytes `text` encodes, or nullopt unless `text` is exactly what EncodeBase64 gives for
// some bytes: a multiple of four characters of the standard alphabet, "=" only as the last
// one or two, and zero bits in what the last character carries past the last byte. No
// blanks, line ends or URL-safe letters. The empty text is the empty string.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace kelvo::web
