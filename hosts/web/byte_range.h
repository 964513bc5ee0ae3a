// ByteRange: the part of a stored file a download's Range header asks for. One range is
// honoured (206); several ranges are answered with the whole file (200), since each would
// be a part of its own built from the same file and a list of ranges can ask for the file
// many times over; a range that starts past the end is refused (416). A header this
// server does not understand (another unit, a malformed range) is passed over, as the
// protocol allows: the whole file is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "web/web_response.h"

namespace kelvo::web {

struct ByteRange {
  enum class Kind { kWhole, kPart, kUnsatisfiable } kind = Kind::kWhole;
  std::uint64_t first = 0;  // for kPart: the first and last byte, both included
  std::uint64_t last = 0;
};

// The range `header` asks for in a file of `size` bytes.
ByteRange ParseByteRange(std::string_view header, std::uint64_t size);

// A window of `length` bytes of `stream`, from `offset` on.
class StreamSlice : public ResponseStream {
 public:
  StreamSlice(std::shared_ptr<ResponseStream> stream, std::uint64_t offset, std::uint64_t length)
      : stream_(std::move(stream)), offset_(offset), length_(length) {}

  std::uint64_t size() const override { return length_; }
  size_t ReadAt(std::uint64_t offset, char* out, size_t n) override;

 private:
  std::shared_ptr<ResponseStream> stream_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

}  // namespace kelvo::web
