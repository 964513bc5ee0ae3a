/*
 * Opens a file, checks that it is a regular one and maps its whole length privately for reading.
 * The descriptor is needed only for these steps and is closed before each return.
 */
#include "platform/host/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/automation/mapped_bytes.h"

namespace kelvo::host {

std::optional<ByteArray> MapWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  auto length = static_cast<size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file gets an empty array with no mapping behind it.
  if (length == 0) {
    close(fd);
    return ByteArray{};
  }
  // Paged in at once: the walk reads every byte anyway.
  void* address = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // A mapping outlives the descriptor it was made from, so closing is right whether or not mmap
  // succeeded.
  close(fd);
  if (address == MAP_FAILED) {
    return std::nullopt;
  }
  madvise(address, length, MADV_SEQUENTIAL | MADV_WILLNEED);
  return MappedBytes(address, length);
}

}  // namespace kelvo::host
