// RemoveUploadedFiles: takes the files of a failed upload away again, in the order given
// (the caller lists the last stored first), and puts the quota account back to its start.
// Names are taken literally, one file each. Never raises: a file that cannot go stays.
#pragma once

#include <span>

#include "platform/filesystem/file_system.h"
#include "storage/quota_account.h"

namespace kelvo::storage {

void RemoveUploadedFiles(fs::FileSystem& fs, const Text& upload_path,
                         std::span<const Text> stored_names, QuotaAccount& quota);

}  // namespace kelvo::storage
