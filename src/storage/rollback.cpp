#include "storage/rollback.h"

#include <exception>

namespace kelvo::storage {

void RemoveUploadedFiles(fs::FileSystem& fs, results::ClsFile& files, const Text& upload_path,
                         QuotaAccount& quota) {
  for (std::int32_t count = files.Count(); count > 0; count = files.Count()) {
    try {
      // Literal: the stored name is one file, whatever characters it holds.
      fs.RemoveFile(upload_path + files.At(count)->file_name);
    } catch (const std::exception&) {
      // A file that cannot go stays on disk; its entry goes all the same.
    }
    files.Remove(Variant::Long(count));
    if (files.Count() >= count) {
      break;  // an entry that will not go would loop forever
    }
  }
  quota.ResetToStart();
}

}  // namespace kelvo::storage
