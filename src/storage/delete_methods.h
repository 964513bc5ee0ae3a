// DeleteFile and DeleteDir: the page's utility methods. Status 1 done, 0 nothing of that
// name, -1 failure (the error record then describes it).
#pragma once

#include <cstdint>

#include "platform/automation/failure.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::storage {

inline constexpr std::int16_t kDeleted = 1;
inline constexpr std::int16_t kNothingToDelete = 0;
inline constexpr std::int16_t kDeleteFailed = -1;

std::int16_t DeleteFileMember(fs::FileSystem& fs, const Text& path, ErrorRecord& record);
std::int16_t DeleteDirMember(fs::FileSystem& fs, const Text& path, ErrorRecord& record);

}  // namespace kelvo::storage
