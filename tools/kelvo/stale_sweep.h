// The server's housekeeping of what a killed process leaves behind in its upload directory:
// the working files and kept copies of uploads that never ended (names/reserved_names.h).
// The component never removes them itself, since it deletes only what its rollback or the
// delete methods name; a server that owns its upload directory does. Only these two
// patterns are touched: other names that merely start with the reserved prefix
// ("~kelvo-backup.tar") stay, and so does a resumable upload's working file (".part"),
// whose upload may go on after a restart: only the expiry of its upload removes it. A kept copy is
// not simply deleted: when its upload took its files back on failure, the replacement it stands for
// is undone first (kept_copies.h).
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "platform/automation/text.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::tool {

using SweepLog = std::function<void(const std::string&)>;

// Which of the write path's files in the directory count as left by a killed upload.
enum class SweepScope {
  kAtStart,  // all of them: the server starts, so none of its uploads is running
  kStale,    // those whose status last changed more than `older_than` ago
};

// Recovers the kept copies and removes the working files directly inside `dir` (a directory
// as `fs` names it, with its trailing "\") that `scope` takes, through `fs`, logging each
// step. The status time, not the data's: a kept copy keeps its file's old modification
// time, but the link that gave it that name is new. `now` is the time they are measured
// from. Answers how many files went or were put back; never throws.
int SweepUploadDirectory(fs::FileSystem& fs, const Text& dir, SweepScope scope,
                         std::chrono::seconds older_than, const SweepLog& log,
                         std::time_t now = std::time(nullptr));

}  // namespace kelvo::tool
