// Kept copies: the second names (reserved_names.h) under which the files an upload replaced
// wait for its end. A kept copy is named after the file that replaced it, so from any file
// that stands under a stored name one finds the copy of the file it replaced, and from that
// copy's own identity the next older one: a chain, newest first, of the files that name
// held while uploads replaced each other.
//
// Every change to a chain (a replacement, a rollback, the end of an upload, the recovery)
// is made while holding the upload directory's lock (LockDirectory), so that each sees
// the chain whole. RecoverKeptCopies finishes, after a crash, what the killed uploads'
// rollbacks would have done.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/filesystem/file_system.h"

namespace kelvo::storage {

// The lock of `dir` for one replacement or the end of an upload, or null when the caller
// holds it already (`held`). Raises what LockDirectory raises.
std::unique_ptr<fs::DirectoryLock> TakeDirectoryTurn(fs::FileSystem& fs, TextView dir, bool held);

// The directory part of `path`, up to and including its last separator.
Text DirectoryOf(TextView path);

// The path in `dir` (ending in a separator) of the kept copy of the file that `replacer`
// replaces; `undo`: the replacing upload takes its files back on failure. A file already
// there is an orphan (the file it was named after is gone, or its identity could not be
// this one's) and is removed first. Raises what the file system raises.
Text FreeKeptCopyPath(fs::FileSystem& fs, TextView dir, const fs::FileIdentity& replacer,
                      bool undo);

struct KeptCopy {
  Text path;
  fs::FileIdentity identity;  // the file it holds
};

// The kept copy in `dir` of the file that the file `holder` replaced, or nullopt. Raises
// what the file system raises.
std::optional<KeptCopy> KeptCopyReplacedBy(fs::FileSystem& fs, TextView dir,
                                           const fs::FileIdentity& holder);

using RecoveryLog = std::function<void(const std::string&)>;

// After a crash: each of the kept copies `names` (names alone, in `dir`) whose upload took
// its files back on failure is put back where the file that replaced it stands now (under a
// stored name, or as the next newer kept copy), or removed when that file is nowhere; a kept
// copy of an upload that kept its files is removed. Logs each step. REQUIRES: the uploads
// that made them have ended, and the caller holds the directory's lock. Never raises.
void RecoverKeptCopies(fs::FileSystem& fs, TextView dir, std::span<const Text> names,
                       const RecoveryLog& log);

}  // namespace kelvo::storage
