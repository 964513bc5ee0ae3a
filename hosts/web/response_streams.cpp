/*
 * Fills the caller's buffer from a file, a database row or memory, each read first cut to the
 * length the stream announced; 0 means the end or a failed read.
 */
#include "web/response_streams.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/automation/failure.h"

namespace kelvo::web {

size_t FileStream::ReadAt(std::uint64_t offset, char* out, size_t n) {
  if (offset >= size()) {
    return 0;
  }
  // The test above keeps this subtraction from wrapping. With size 100 and offset 90, a request
  // for 64 bytes becomes one for 10.
  n = static_cast<size_t>(std::min<std::uint64_t>(n, size() - offset));
  try {
    return file_->ReadAt(offset, std::span(reinterpret_cast<std::uint8_t*>(out), n));
  } catch (const Failure&) {
    return 0;  // the adapter cuts the answer short
  }
}

size_t RowStream::ReadAt(std::uint64_t offset, char* out, size_t n) {
  if (offset >= size_) {
    return 0;
  }
  n = static_cast<size_t>(std::min<std::uint64_t>(n, size_ - offset));
  try {
    return table_.ReadPiece(id_, offset, {out, n});
  } catch (const std::exception&) {
    return 0;
  }
}

size_t HeldStream::ReadAt(std::uint64_t offset, char* out, size_t n) {
  if (offset >= bytes_.size()) {
    return 0;
  }
  n = std::min<size_t>(n, bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

}  // namespace kelvo::web
