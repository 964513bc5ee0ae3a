// Placeholder until the database store lands.
#include "storage/blob_store.h"

namespace kelvo::storage {
std::int32_t StoreInBlob(const BlobSettings&, std::span<const std::uint8_t>, const std::shared_ptr<const void>&,
                         ErrorRecord& record) {
  record.Record(Failure(-2147467263, u"Kelvo", u"The database store is not available in this build"));
  return -1;
}
}  // namespace kelvo::storage
