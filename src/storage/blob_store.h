// StoreInBlob: writes one file part into a field of the first record a query selects,
// through the database client classes. Status 1 stored, 0 no record selected (*failure
// untouched), -1 failure (left in *failure).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/automation/failure.h"
#include "platform/automation/variant.h"

namespace kelvo::storage {

inline constexpr std::int32_t kBlobStored = 1;
inline constexpr std::int32_t kNoRecordSelected = 0;
inline constexpr std::int32_t kBlobFailed = -1;

struct BlobSettings {
  Text connection_string;
  Text blob_sql;
  Text blob_field_name;
};

// `data` stays the body's bytes; `owner` keeps them alive for a byte array that shares
// them instead of copying.
std::int32_t StoreInBlob(const BlobSettings& settings, std::span<const std::uint8_t> data,
                         const std::shared_ptr<const void>& owner, std::optional<Failure>& failure);

}  // namespace kelvo::storage
