// Raw HTTP/1.1 requests as the script host holds them: a whole captured message (request
// line with its query, header lines, a body by Content-Length or chunked) becomes a
// RequestRecord, and every host fills the server variables the same way.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/host/request_record.h"

namespace kelvo::web {

// A message that is not a usable HTTP/1.x request; what() says what is wrong with it.
class HttpRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a whole request. The body is taken by Content-Length (bytes past it are ignored,
// as a second request on the same connection would be) or decoded from chunked transfer
// coding; without either the body is empty, as the protocol says. Lines may end in CRLF
// or LF. Throws HttpRequestError.
host::RequestRecord ParseRawHttpRequest(std::string_view raw);

// The same, keeping the body inside `raw`'s own buffer: the head is cut off the front and
// chunks are joined in place, so the body is never held twice.
host::RequestRecord ParseRawHttpRequest(std::vector<std::uint8_t>&& raw);

// The server variables of the request line: REQUEST_METHOD, URL, PATH_INFO, QUERY_STRING
// and SERVER_PROTOCOL; also sets the record's raw query string.
void SetRequestLine(host::RequestRecord& record, std::string_view method, std::string_view path,
                    std::string_view query, std::string_view protocol);

// One header as the server variables show it: Content-Type as CONTENT_TYPE, every header
// as HTTP_NAME (upper case, "-" as "_"); a repeated header joins its values with ", ". A
// header whose name holds "_" sets no variable, so it cannot stand in for one a "-" name
// sets.
void AddHeaderVariable(host::RequestRecord& record, std::string_view name, std::string_view value);

// Sets CONTENT_LENGTH to the length of the body the record holds.
void SetContentLength(host::RequestRecord& record);

}  // namespace kelvo::web
