/*
 * Follows the symbolic link that Linux keeps at /proc/self/exe and answers the directory part of
 * its target.
 */
#include "platform/host/executable_path.h"

#include <system_error>

namespace kelvo::host {

std::filesystem::path ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace kelvo::host
