// DeleteFile and DeleteDir: the page's utility methods. Status 1 done, 0 nothing of that
// name, -1 failure. The last failure met is left in *failure for the error record, also
// one met on the way to a success.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::storage {

inline constexpr std::int16_t kDeleted = 1;
inline constexpr std::int16_t kNothingToDelete = 0;
inline constexpr std::int16_t kDeleteFailed = -1;

std::int16_t DeleteFileMember(fs::FileSystem& fs, const Text& path,
                              std::optional<Failure>& failure);
std::int16_t DeleteDirMember(fs::FileSystem& fs, const Text& path, std::optional<Failure>& failure);

}  // namespace kelvo::storage
