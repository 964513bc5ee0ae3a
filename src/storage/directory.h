// The upload directory helpers: trailing backslash, level-by-level creation, and the size
// of the files directly inside a directory. None of them raises.
#pragma once

#include "platform/automation/currency.h"
#include "platform/filesystem/file_system.h"

namespace kelvo::storage {

// Appends "\" unless the path already ends with it; the caller's text changes too.
Text WithTrailingBackslash(Text& path);
// The path ending in "\" when the directory exists or has been made, level by level from
// the outermost; the empty text when any step failed.
Text EnsureDirectory(fs::FileSystem& fs, Text path);
// Bytes in the files directly inside (hidden and system included); -1 on any failure.
Currency DirectorySize(fs::FileSystem& fs, Text path);

}  // namespace kelvo::storage
