// On Windows the system's file system is the system's own, drive letters and all.
#include "platform/filesystem/system_file_system.h"
#include "platform/filesystem/win32/win32_file_system.h"

namespace kelvo::fs {

std::shared_ptr<FileSystem> SystemFileSystem() { return std::make_shared<Win32FileSystem>(); }

}  // namespace kelvo::fs
