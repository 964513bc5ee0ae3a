/*
 * Sorts errno values into the runtime's error numbers and raises them, with a device error for
 * codes not listed.
 */
#include "platform/filesystem/errno_failure.h"

#include <cerrno>

#include "platform/automation/failure.h"

namespace kelvo::fs {

std::int32_t ErrorNumberOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case ELOOP:
    case ENXIO:
    case ENOTSUP:
    case EXDEV:
      return err::kPathFileAccess;
    case ENOENT:
      return err::kFileNotFound;
    case ENOTDIR:
      return err::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return err::kBadFileName;
    case ENOMEM:
      return err::kOutOfMemory;
    default:
      return err::kDeviceIo;
  }
}

// Takes the code as an argument and does not read errno, so callers must save errno before another
// call can overwrite it.
void RaiseErrno(int error) { RaiseRuntime(ErrorNumberOf(error)); }

}  // namespace kelvo::fs
