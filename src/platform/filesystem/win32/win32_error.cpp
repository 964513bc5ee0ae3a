/*
 * Sorts Win32 error codes into the few numbers the runtime knows and raises them. Codes with no
 * case of their own become the general device I/O error, so a new code never goes unreported.
 */
#include "platform/filesystem/win32/win32_error.h"

#include <windows.h>

#include "platform/automation/failure.h"

namespace kelvo::fs {

std::int32_t ErrorNumberOfWin32(std::uint32_t code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    // A rename or hard link across volumes ends here as 75, since neither is replaced by a copy.
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_BUSY:
      return err::kPathFileAccess;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
      return err::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return err::kPathNotFound;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return err::kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_PARAMETER:
      return err::kBadFileName;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return err::kOutOfMemory;
    default:
      return err::kDeviceIo;
  }
}

void RaiseWin32(std::uint32_t code) { RaiseRuntime(ErrorNumberOfWin32(code)); }

// Call this straight after the failing call: another system call in between may overwrite the
// thread's last error.
void RaiseLastWin32() { RaiseWin32(GetLastError()); }

}  // namespace kelvo::fs
