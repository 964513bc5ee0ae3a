#include "web/response_streams.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kelvo::web {

std::shared_ptr<FileStream> FileStream::Open(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return nullptr;
  }
  return std::shared_ptr<FileStream>(new FileStream(std::move(in), size));
}

size_t FileStream::ReadAt(std::uint64_t offset, char* out, size_t n) {
  if (offset >= size_) {
    return 0;
  }
  n = static_cast<size_t>(std::min<std::uint64_t>(n, size_ - offset));
  std::lock_guard lock(mutex_);
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(out, static_cast<std::streamsize>(n));
  return static_cast<size_t>(std::max<std::streamsize>(in_.gcount(), 0));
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
