// The server's housekeeping of what a killed process leaves behind: the reserved working
// files of uploads that never ended (names/reserved_names.h). The component never removes
// them itself, since it deletes only what its rollback or the delete methods name; a
// server that owns its upload directory does, once they are old enough that no upload of
// any process can still be using them.
#pragma once

#include <chrono>
#include <ctime>

#include "platform/automation/text.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::tool {

// Removes the reserved files directly inside `dir` (a directory as `fs` names it, with its
// trailing "\") whose status last changed more than `older_than` ago, through `fs`. The
// status time, not the data's: a replaced file kept under a reserved name keeps its old
// modification time, but the link that gave it that name is new. `now` is the time they
// are measured from. Answers how many went; never throws.
int RemoveStaleReservedFiles(fs::FileSystem& fs, const Text& dir, std::chrono::seconds older_than,
                             std::time_t now = std::time(nullptr));

}  // namespace kelvo::tool
