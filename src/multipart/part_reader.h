// PartReader: walks a multipart body part by part. Each part is its header block (after
// the delimiter line, up to and including CR LF CR LF), the client file name and field
// name read from it, and its data, up to the CR LF before the next delimiter. When the
// announced delimiter is not in the rest of the body, the first "----" line there stands
// in for it. The reader knows nothing of names, storage or results; it keeps offsets into
// the body, which must outlive it, and never copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "multipart/search/body_search.h"
#include "platform/automation/failure.h"
#include "platform/automation/text.h"

namespace kelvo::multipart {

// The failure raised when neither the delimiter nor a "----" line is left in the body.
inline constexpr std::int32_t kBoundaryError = err::kObjectErrorBase + 1;
inline constexpr char16_t kBoundarySource[] = u"Pellvan";

struct Part {
  std::span<const std::uint8_t> header;       // the header block, CR LF CR LF included
  bool file_marker = false;                   // "filename=" stands in the header block
  std::int16_t file_part_number = 0;          // parts with the marker so far, this one too
  std::span<const std::uint8_t> client_name;  // the "filename" parameter, or empty
  std::span<const std::uint8_t> field_name;   // the "name" parameter, or empty
};

class PartReader {
 public:
  // `delimiter` as DelimiterOf gives it; `content_type` is asked only to describe a
  // boundary error.
  PartReader(std::span<const std::uint8_t> body, const Text& delimiter,
             std::function<Text()> content_type);

  // The next part, or nullopt when the walk is over: at the closing delimiter (then
  // closed() is true), at a delimiter line without a header end after it, or when the body
  // is used up. Raises the boundary error, 6 (overflow) past 32767 parts with the file
  // marker, and 5 when a parameter's closing quote is missing.
  std::optional<Part> Next();
  // The data of the part Next gave last, taken once for every part: up to the next
  // delimiter, or nullopt (the data is dropped) when none follows. Raises 5 when the
  // delimiter stands fewer than 3 characters in, leaving no room for the CR LF before it.
  std::optional<std::span<const std::uint8_t>> TakeData();

  bool closed() const { return closed_; }

 private:
  // The place of the next delimiter line at or after the rest's start, falling back to the
  // first "----" line (which then becomes the delimiter).
  size_t LocateDelimiter();
  [[noreturn]] void RaiseBoundaryError() const;

  std::span<const std::uint8_t> body_;
  search::BodySearch search_;
  std::function<Text()> content_type_;
  std::optional<std::string> delimiter_;  // as bytes; none when the code page cannot carry it
  std::optional<size_t> delimiter_in_body_;
  size_t remaining_ = 0;  // where the unread rest of the body starts
  std::int16_t file_parts_ = 0;
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace kelvo::multipart
