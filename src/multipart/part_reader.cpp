/*
 * Walks a body with one offset, remaining_, that only moves forward. Next searches for a delimiter
 * from that offset, tells the closing one from one that opens a part, and leaves the offset at the
 * part's first data byte. TakeData moves it on to the delimiter that ends the data, where the
 * following Next starts, so the two calls alternate. Once ended_ is set, Next gives nullopt
 * without searching.
 */
#include "multipart/part_reader.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "multipart/boundary.h"
#include "platform/codepage/codepage.h"

namespace kelvo::multipart {

namespace {

using search::BodySearch;

// The bytes a delimiter stands for in the body, or nullopt when a character of it has no
// byte in the code page (then no body can contain it).
std::optional<std::string> DelimiterBytes(const Text& delimiter) {
  for (char16_t c : delimiter) {
    if (!codepage::HasByte(c)) {
      return std::nullopt;
    }
  }
  return codepage::TextToBytes(delimiter);
}

bool Contains(std::span<const std::uint8_t> block, std::string_view needle) {
  std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
  return text.find(needle) != std::string_view::npos;
}

}  // namespace

PartReader::PartReader(std::span<const std::uint8_t> body, const Text& delimiter,
                       std::function<Text()> content_type)
    : body_(body),
      search_(body),
      content_type_(std::move(content_type)),
      delimiter_(DelimiterBytes(delimiter)) {}

void PartReader::RaiseBoundaryError() const {
  auto rest = body_.subspan(remaining_);
  Text description = u"Seeking boundary failed. |" + content_type_() + u"|" +
                     codepage::BytesToText(rest.first(std::min<size_t>(rest.size(), 150))) +
                     u"|\r\n";
  throw Failure(kBoundaryError, kBoundarySource, std::move(description));
}

size_t PartReader::LocateDelimiter() {
  size_t d = delimiter_ ? search_.FindDelimiter({*delimiter_, delimiter_in_body_}, remaining_)
                        : BodySearch::npos;
  if (d == BodySearch::npos) {
    size_t q = search_.Find("----", remaining_);
    size_t crlf = q == BodySearch::npos ? BodySearch::npos : search_.Find("\r\n", q);
    if (crlf == BodySearch::npos) {
      RaiseBoundaryError();
    }
    // The whole line from "----" up to its CR LF replaces the delimiter for the rest of the walk,
    // so TakeData searches for it too.
    delimiter_ = std::string(reinterpret_cast<const char*>(body_.data() + q), crlf - q);
    delimiter_in_body_ = q;
    search_.NoteFallback();
    return q;
  }
  if (!delimiter_in_body_) {
    delimiter_in_body_ = d;
  }
  return d;
}

std::optional<Part> PartReader::Next() {
  if (ended_) {
    return std::nullopt;
  }
  const size_t n = body_.size();
  const size_t d = LocateDelimiter();
  // LocateDelimiter has raised or left delimiter_ set, so the dereference holds here and in
  // TakeData.
  const size_t len = delimiter_->size();

  // The closing delimiter: the delimiter and "--".
  if (n - remaining_ > len + 2 && d + len + 1 < n && body_[d + len] == '-' &&
      body_[d + len + 1] == '-') {
    closed_ = true;
    ended_ = true;
    return std::nullopt;
  }

  // The header block: after the delimiter and the two characters taken to be CR LF.
  const size_t header_start = d + len + 2;
  // A delimiter close to the body's end can put header_start at or past n; the walk then ends with
  // closed_ still false.
  const size_t header_end =
      header_start >= n ? BodySearch::npos : search_.Find("\r\n\r\n", header_start);
  if (header_end == BodySearch::npos) {
    ended_ = true;
    return std::nullopt;
  }
  Part part;
  part.header = body_.subspan(header_start, header_end + 4 - header_start);
  remaining_ = header_end + 4;

  part.file_marker = Contains(part.header, "filename=");
  if (part.file_marker) {
    // Tested before the increment, since the 16-bit count cannot go past 32767.
    if (file_parts_ == INT16_MAX) {
      RaiseRuntime(err::kOverflow);
    }
    ++file_parts_;
  }
  part.file_part_number = file_parts_;
  part.client_name = HeaderParam(part.header, "filename");
  part.field_name = HeaderParam(part.header, "name");
  return part;
}

std::optional<std::span<const std::uint8_t>> PartReader::TakeData() {
  const size_t p = search_.FindDelimiter({*delimiter_, delimiter_in_body_}, remaining_);
  std::optional<std::span<const std::uint8_t>> data;
  if (p != BodySearch::npos) {
    // The data stops before the CR LF in front of the delimiter.
    const size_t offset = p - remaining_;
    // With remaining_ at 100 and the delimiter at 112, offset is 12 and the data is the 10 bytes
    // from 100. An offset of 2 gives empty data, while a smaller one would wrap the unsigned
    // length below.
    if (offset < 2) {
      RaiseRuntime(err::kInvalidArgument);
    }
    data = body_.subspan(remaining_, offset - 2);
    remaining_ = p;
  }
  // True only when no delimiter was found and the header block ended the body; otherwise the next
  // Next searches the same rest again.
  if (remaining_ >= body_.size()) {
    ended_ = true;
  }
  return data;
}

}  // namespace kelvo::multipart
