// On POSIX systems the system's file system knows no drive letters: host paths only, until
// the host hands over one with its drive map.
#include "platform/filesystem/system_file_system.h"

#include "platform/filesystem/posix_file_system.h"

namespace kelvo::fs {

std::shared_ptr<FileSystem> SystemFileSystem() {
  return std::make_shared<PosixFileSystem>(DriveMap{});
}

}  // namespace kelvo::fs
