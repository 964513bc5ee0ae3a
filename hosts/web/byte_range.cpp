#include "web/byte_range.h"

#include <algorithm>
#include <optional>

namespace kelvo::web {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// A position (decimal digits, no sign or spaces), or nullopt. One too large to count is
// taken as the largest, which lies past the end of every file.
std::optional<std::uint64_t> Position(std::string_view s) {
  if (s.empty()) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto d = static_cast<std::uint64_t>(c - '0');
    n = n > (UINT64_MAX - d) / 10 ? UINT64_MAX : n * 10 + d;
  }
  return n;
}

bool IsBytesUnit(std::string_view unit) {
  if (unit.size() != 5) {
    return false;
  }
  for (size_t i = 0; i < 5; ++i) {
    if ((unit[i] | 0x20) != "bytes"[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

ByteRange ParseByteRange(std::string_view header, std::uint64_t size) {
  const ByteRange whole;
  size_t eq = header.find('=');
  if (eq == std::string_view::npos || !IsBytesUnit(Trim(header.substr(0, eq)))) {
    return whole;
  }
  std::string_view spec = Trim(header.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) {
    return whole;
  }
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) {
    return whole;
  }
  std::string_view from = Trim(spec.substr(0, dash));
  std::string_view to = Trim(spec.substr(dash + 1));
  if (from.empty()) {
    // The last N bytes.
    auto n = Position(to);
    if (!n) {
      return whole;
    }
    if (*n == 0 || size == 0) {
      return {ByteRange::Kind::kUnsatisfiable};
    }
    return {ByteRange::Kind::kPart, size - std::min(*n, size), size - 1};
  }
  auto first = Position(from);
  std::optional<std::uint64_t> last =
      to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : Position(to);
  if (!first || !last || *last < *first) {
    return whole;
  }
  if (*first >= size) {
    return {ByteRange::Kind::kUnsatisfiable};
  }
  return {ByteRange::Kind::kPart, *first, std::min(*last, size - 1)};
}

size_t StreamSlice::ReadAt(std::uint64_t offset, char* out, size_t n) {
  if (offset >= length_) {
    return 0;
  }
  n = static_cast<size_t>(std::min<std::uint64_t>(n, length_ - offset));
  return stream_->ReadAt(offset_ + offset, out, n);
}

}  // namespace kelvo::web
