// Reserved names: the files an upload keeps in its upload directory besides the stored ones
// carry one prefix, "~kelvo-". No stored name may start with it (in any letter case), so
// such a file never meets a file a page stored; hosts pass them over when they list or serve
// the directory. The write path makes two kinds, and a sweep after a crash removes exactly
// these two patterns and nothing else that merely starts with the prefix:
//   - a working file, a file part while it is written: "~kelvo-" + 16 random hexadecimal
//     digits + ".tmp";
//   - a kept copy, a second name of a file an upload replaced, kept until the upload ends:
//     "~kelvo-" + 32 hexadecimal digits naming the file that replaced it (its identity:
//     the volume's 16 digits, then the file's 16) + ".undo" when the upload takes its files
//     back on failure, ".drop" when it keeps them. The name tells a rollback, and the
//     recovery after a crash, which file the kept one was replaced by, so the file can be
//     put back where that one stands now.
// A third kind belongs to the host: a resumable upload's working file, which the host fills
// as the pieces of the upload arrive and which lives until the upload is finished, expires
// or is cancelled: "~kelvo-" + 32 random hexadecimal digits + ".part". A crash sweep leaves
// it alone (its upload may go on after a restart); only the host's expiry removes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/automation/text.h"

namespace kelvo::names {

inline constexpr std::u16string_view kReservedPrefix = u"~kelvo-";

// True when `name` (a name alone, without a directory) starts with the reserved prefix,
// letters compared without regard to ASCII case, as a Windows directory compares them.
bool IsReservedName(TextView name);
// The same for a name as the bytes on disk.
bool IsReservedName(std::string_view name);
// A fresh working-file name: the prefix, 16 random hexadecimal digits and ".tmp".
Text NewReservedName();
// True when `name` is exactly a working-file name as NewReservedName makes them.
bool IsWorkingFileName(std::string_view name);

// A fresh name for a resumable upload's working file: the prefix, 32 random lowercase
// hexadecimal digits and ".part".
Text NewResumableName();
// True when `name` (a name alone, as the bytes on disk) is exactly such a name.
bool IsResumableFileName(std::string_view name);

// What a kept copy's name says.
struct KeptCopyName {
  std::uint64_t device = 0;  // the identity of the file that replaced the kept one
  std::uint64_t file = 0;
  bool undo = false;  // the replacing upload takes its files back on failure
};

// The name of the kept copy of a file replaced by the file (`device`, `file`).
Text KeptCopyNameOf(std::uint64_t device, std::uint64_t file, bool undo);
// What `name` says when it is exactly a kept copy's name, else nullopt.
std::optional<KeptCopyName> ParseKeptCopyName(std::string_view name);
std::optional<KeptCopyName> ParseKeptCopyName(TextView name);

}  // namespace kelvo::names
