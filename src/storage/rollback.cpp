#include "storage/rollback.h"

#include <exception>

namespace kelvo::storage {

void RemoveUploadedFiles(fs::FileSystem& fs, const Text& upload_path,
                         std::span<const Text> stored_names, QuotaAccount& quota) {
  for (const Text& name : stored_names) {
    try {
      fs.RemoveFile(upload_path + name);
    } catch (const std::exception&) {
      // A file that cannot go stays on disk; its entry goes all the same.
    }
  }
  quota.ResetToStart();
}

}  // namespace kelvo::storage
