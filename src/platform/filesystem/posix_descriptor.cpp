/*
 * Owns one descriptor; a negative fd_ marks it closed, which Get turns into an error and Close
 * ignores.
 */
#include "platform/filesystem/posix_descriptor.h"

#include <unistd.h>

#include <cerrno>

#include "platform/automation/failure.h"
#include "platform/filesystem/errno_failure.h"

namespace kelvo::fs {

PosixDescriptor::~PosixDescriptor() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

int PosixDescriptor::Get() const {
  if (fd_ < 0) {
    RaiseRuntime(err::kBadFileName);
  }
  return fd_;
}

void PosixDescriptor::Sync() const {
  if (fsync(Get()) != 0) {
    RaiseErrno(errno);
  }
}

void PosixDescriptor::Close() {
  if (fd_ < 0) {
    return;
  }
  const int fd = fd_;
  // Cleared before close(2), so a raised error cannot lead the destructor to close a number
  // already reused.
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) {
    RaiseErrno(errno);
  }
}

}  // namespace kelvo::fs
