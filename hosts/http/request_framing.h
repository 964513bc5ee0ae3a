// The framing rules of RFC 9112 that libmicrohttpd lets through, checked on the header
// fields it parsed and the request target as sent. A request that breaks one is answered
// 400 and its connection closed, so that a proxy in front that reads the request
// differently cannot make the server see another request than it saw:
// - a field name that is not a token (a blank before the colon, a folded line);
// - two Content-Length fields with different values;
// - both Content-Length and Transfer-Encoding;
// - a NUL anywhere in the path (%00), which would cut the name of a file short.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::http {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// What is wrong with the request's framing, in words for the visitor; nullopt when nothing.
std::optional<std::string> FramingFault(const HeaderFields& fields, std::string_view target);

}  // namespace kelvo::http
