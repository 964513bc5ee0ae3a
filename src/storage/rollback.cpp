// Placeholder until the rollback lands.
#include "storage/rollback.h"

namespace kelvo::storage {
void RemoveUploadedFiles(fs::FileSystem&, results::ClsFile&, const Text&, QuotaAccount&) {}
}  // namespace kelvo::storage
