// The defaults of FileSystem for what not every file system offers.
#include "platform/filesystem/file_system.h"

#include <vector>

namespace kelvo::fs {

std::unique_ptr<UpdatableFile> FileSystem::OpenForUpdate(TextView) {
  RaiseRuntime(err::kNotSupported);
}

void FileSystem::CreateReserved(TextView, std::uint64_t) { RaiseRuntime(err::kNotSupported); }

ByteArray FileSystem::MapForRead(TextView path) {
  std::unique_ptr<ReadableFile> file = OpenForRead(path);
  auto buffer =
      std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(file->status().size));
  // The recorded size is only an upper bound: if 80 of 100 bytes arrive, the buffer shrinks to 80.
  const std::size_t got = file->ReadAt(0, *buffer);
  buffer->resize(got);
  // The array shares ownership of the buffer, so its bytes stay valid after `file` is closed.
  return ByteArray{buffer, buffer->data(), buffer->size()};
}

}  // namespace kelvo::fs
