// RemoveUploadedFiles: takes the files of a failed upload away again, last listed first,
// and puts the quota account back to its start. Never raises.
#pragma once

#include "platform/filesystem/file_system.h"
#include "results/file.h"
#include "storage/quota_account.h"

namespace kelvo::storage {

void RemoveUploadedFiles(fs::FileSystem& fs, results::ClsFile& files, const Text& upload_path,
                         QuotaAccount& quota);

}  // namespace kelvo::storage
