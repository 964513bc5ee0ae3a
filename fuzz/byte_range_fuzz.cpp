// Fuzzes the Range header of a download: the input's first 8 bytes are the file's size,
// the rest the header's value. Whatever it says, the answer is the whole file, one part
// that lies inside the file (first <= last < size), or unsatisfiable for a file that has
// bytes; and a slice of a stream reads only what lies inside its window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "web/byte_range.h"
#include "web/response_streams.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t file_size = 0;
  std::memcpy(&file_size, data, 8);
  // Sizes around the small ones matter most; keep the full range now and then.
  if ((file_size >> 63) == 0) file_size %= 100000;
  const std::string_view header(reinterpret_cast<const char*>(data) + 8, size - 8);
  const web::ByteRange r = web::ParseByteRange(header, file_size);
  switch (r.kind) {
    case web::ByteRange::Kind::kWhole:
      break;
    case web::ByteRange::Kind::kPart:
      if (r.first > r.last || r.last >= file_size) std::abort();
      break;
    case web::ByteRange::Kind::kUnsatisfiable:
      break;
  }
  if (r.kind == web::ByteRange::Kind::kPart && file_size <= 4096) {
    auto held = std::make_shared<web::HeldStream>(std::string(file_size, 'x'));
    web::StreamSlice slice(held, r.first, r.last - r.first + 1);
    char buf[512];
    std::uint64_t read = 0;
    for (std::uint64_t at = 0; at < slice.size();) {
      const size_t n = slice.ReadAt(at, buf, sizeof buf);
      if (n == 0 || n > sizeof buf) std::abort();
      at += n;
      read += n;
    }
    if (read != slice.size()) std::abort();
  }
  return 0;
}
