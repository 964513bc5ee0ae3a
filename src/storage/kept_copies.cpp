/*
 * Keeps the files that uploads replace reachable through names alone: each name carries the
 * identity of the replacing file and the undo flag. A replacement takes the directory's turn, then
 * gets its path from FreeKeptCopyPath; KeptCopyReplacedBy rebuilds that name from an identity to
 * step back. RecoverKeptCopies works the other way, parsing the identity out of each name and
 * scanning the directory for the file that has it.
 */
#include "storage/kept_copies.h"

#include <exception>

#include "names/reserved_names.h"
#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"

namespace kelvo::storage {

namespace {

std::string Shown(TextView name) { return codepage::TextToBytes(name); }

// The entry in `dir` other than `self` that holds the file `wanted`: a stored name first,
// else a kept copy; working files and other reserved names are passed over (a file that
// has only a working name was never put in place).
std::optional<Text> HolderOf(fs::FileSystem& fs, TextView dir, TextView self,
                             const fs::FileIdentity& wanted) {
  std::optional<Text> kept_holder;
  for (const fs::Entry& e : fs.ListFileLengths(dir)) {
    const bool kept = names::ParseKeptCopyName(TextView(e.name)).has_value();
    if (e.name == self || (!kept && names::IsReservedName(TextView(e.name)))) {
      continue;
    }
    const Text path = Text(dir) + e.name;
    // An entry without an identity gives nullopt, which never equals `wanted`, so it is passed
    // over.
    if (fs.IdentityOf(path) != wanted) {
      continue;
    }
    if (!kept) {
      return path;
    }
    // The scan goes on, for a file linked to a kept name but not yet replaced has its stored name
    // too, and that one must win.
    kept_holder = path;
  }
  return kept_holder;
}

// One kept copy of a killed upload: back where its replacer stands, or away.
void RecoverOne(fs::FileSystem& fs, TextView dir, const Text& name, const RecoveryLog& log) {
  const std::optional<names::KeptCopyName> parsed = names::ParseKeptCopyName(TextView(name));
  if (!parsed) {
    return;
  }
  const Text path = Text(dir) + name;
  std::optional<Text> holder;
  if (parsed->undo) {
    holder = HolderOf(fs, dir, name, {.device = parsed->device, .file = parsed->file});
  }
  if (!holder) {
    fs.RemoveFile(path);
    log("removed " + Shown(name) +
        (parsed->undo ? " (the file that replaced it is gone)"
                      : " (its upload kept what it wrote)"));
    return;
  }
  // The order of names does not matter. If B replaced A and C replaced B, both to be undone, A
  // moves first onto B's copy and then over C, or B goes back over C and A then over B; either way
  // A ends under the stored name.
  fs.RenameReplacing(path, *holder);
  log("put " + Shown(name) + " back as " + Shown(TextView(*holder).substr(dir.size())) +
      " (a killed upload's replacement undone)");
}

}  // namespace

std::unique_ptr<fs::DirectoryLock> TakeDirectoryTurn(fs::FileSystem& fs, TextView dir, bool held) {
  return held ? nullptr : fs.LockDirectory(dir);
}

// "up\a.txt" gives "up\"; a path without a separator gives the empty text.
Text DirectoryOf(TextView path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == TextView::npos ? Text() : Text(path.substr(0, cut + 1));
}

Text FreeKeptCopyPath(fs::FileSystem& fs, TextView dir, const fs::FileIdentity& replacer,
                      bool undo) {
  Text path = Text(dir) + names::KeptCopyNameOf(replacer.device, replacer.file, undo);
  if (fs.StatFile(path)) {
    fs.RemoveFile(path);
  }
  return path;
}

std::optional<KeptCopy> KeptCopyReplacedBy(fs::FileSystem& fs, TextView dir,
                                           const fs::FileIdentity& holder) {
  // The caller knows only the identity, not whether the replacing upload rolls back, so both names
  // are tried.
  for (const bool undo : {true, false}) {
    Text path = Text(dir) + names::KeptCopyNameOf(holder.device, holder.file, undo);
    if (std::optional<fs::FileIdentity> held = fs.IdentityOf(path)) {
      return KeptCopy{.path = std::move(path), .identity = *held};
    }
  }
  return std::nullopt;
}

void RecoverKeptCopies(fs::FileSystem& fs, TextView dir, std::span<const Text> names,
                       const RecoveryLog& log) {
  for (const Text& name : names) {
    // Caught per name, so one copy that fails is logged and the rest are still recovered.
    try {
      RecoverOne(fs, dir, name, log);
    } catch (const std::exception& e) {
      log("cannot recover " + Shown(name) + ": " + e.what());
    }
  }
}

}  // namespace kelvo::storage
