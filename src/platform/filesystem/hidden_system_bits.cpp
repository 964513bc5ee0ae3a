/*
 * Translates two attribute bits to and from letters in one extended attribute. A write replaces or
 * removes the whole value, and a read scans it for the letters in any order.
 */
#include "platform/filesystem/hidden_system_bits.h"

#include <sys/xattr.h>

#include <cerrno>

#include "platform/filesystem/errno_failure.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::fs {

std::uint32_t ReadHiddenSystem(const std::string& host_path) {
  char value[16];
  ssize_t n = lgetxattr(host_path.c_str(), kAttributeName, value, sizeof value);
  // A missing attribute, a failed call and a value too long for the buffer all count as no bits.
  if (n <= 0) {
    return 0;
  }
  std::uint32_t bits = 0;
  for (ssize_t i = 0; i < n; ++i) {
    if (value[i] == 'h' || value[i] == 'H') {
      bits |= kHidden;
    }
    if (value[i] == 's' || value[i] == 'S') {
      bits |= kSystem;
    }
  }
  return bits;
}

void WriteHiddenSystem(const std::string& host_path, std::uint32_t bits) {
  std::string value;
  if (bits & kHidden) {
    value += 'h';
  }
  if (bits & kSystem) {
    value += 's';
  }
  int rc = value.empty()
               ? lremovexattr(host_path.c_str(), kAttributeName)
               : lsetxattr(host_path.c_str(), kAttributeName, value.data(), value.size(), 0);
  if (rc == 0) {
    return;
  }
  // Removing what was never there already gives the wanted result.
  if (value.empty() && (errno == ENODATA || errno == ENOTSUP)) {
    return;  // nothing was kept
  }
  RaiseErrno(errno);
}

}  // namespace kelvo::fs
