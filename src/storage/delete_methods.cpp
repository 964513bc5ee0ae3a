// Placeholder until the delete methods land.
#include "storage/delete_methods.h"

namespace kelvo::storage {
std::int16_t DeleteFile(fs::FileSystem&, const Text&, ErrorRecord&) { return 0; }
std::int16_t DeleteDir(fs::FileSystem&, const Text&, ErrorRecord&) { return 0; }
}  // namespace kelvo::storage
