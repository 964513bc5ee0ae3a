/*
 * Turns a Range header into first and last byte positions within a file of known size, and reads
 * such a window out of a larger stream. Parsing falls back to the whole file for whatever it
 * cannot read as a single byte range.
 */
#include "web/byte_range.h"

#include <algorithm>
#include <optional>

#include "platform/automation/ascii_text.h"

namespace kelvo::web {

ByteRange ParseByteRange(std::string_view header, std::uint64_t size) {
  const ByteRange whole;
  size_t eq = header.find('=');
  if (eq == std::string_view::npos ||
      !EqualsIgnoreAsciiCase(TrimAsciiSpace(header.substr(0, eq)), "bytes")) {
    return whole;
  }
  std::string_view ranges = TrimAsciiSpace(header.substr(eq + 1));
  if (ranges.find(',') != std::string_view::npos) {
    return whole;
  }
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) {
    return whole;
  }
  std::string_view from = TrimAsciiSpace(ranges.substr(0, dash));
  std::string_view to = TrimAsciiSpace(ranges.substr(dash + 1));
  if (from.empty()) {
    // The last N bytes.
    auto n = DecimalNumber(to);
    if (!n) {
      return whole;
    }
    if (*n == 0 || size == 0) {
      return {ByteRange::Kind::kUnsatisfiable};
    }
    // With a size of 1000, "-200" gives 800 to 999, and "-5000" is held to the size and gives 0 to
    // 999.
    return {ByteRange::Kind::kPart, size - std::min(*n, size), size - 1};
  }
  auto first = DecimalNumber(from);
  std::optional<std::uint64_t> last =
      to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : DecimalNumber(to);
  if (!first || !last || *last < *first) {
    return whole;
  }
  // Catches an empty file too, so size - 1 below cannot wrap.
  if (*first >= size) {
    return {ByteRange::Kind::kUnsatisfiable};
  }
  return {ByteRange::Kind::kPart, *first, std::min(*last, size - 1)};
}

size_t StreamSlice::ReadAt(std::uint64_t offset, char* out, size_t n) {
  // Past the window's end nothing is read, and length_ - offset below cannot wrap.
  if (offset >= length_) {
    return 0;
  }
  n = static_cast<size_t>(std::min<std::uint64_t>(n, length_ - offset));
  return stream_->ReadAt(offset_ + offset, out, n);
}

}  // namespace kelvo::web
