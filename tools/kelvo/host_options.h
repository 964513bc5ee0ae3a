// Options every host shares: drive letters mapped to host directories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem/file_system.h"
#include "platform/filesystem/windows_path.h"

namespace kelvo::tool {

// Makes the file system the component will use from the drive letters of the environment
// (KELVO_DRIVE_L=DIR) and the "--drive L=DIR" mappings, which win, and hands it over;
// `durability` says whether stored files are synced to the disk (the --no-sync flag).
// Throws std::invalid_argument for a bad mapping. Must run before the first component
// object is created. Answers the drive map it handed over.
fs::DriveMap ApplyDriveMappings(const std::vector<std::string>& mappings,
                                fs::Durability durability = fs::Durability::kSynced);

// The help line of --no-sync, for every command that stores files.
inline constexpr const char* kNoSyncHelp =
    R"(  --no-sync             answer before stored files reach the disk: faster, but a power
                        loss or a crash of the machine may then take files that were
                        reported stored (default: each file and its directory synced)
)";

// The drive letter of a Windows path ("D:\\up" -> 'D') that `drives` does not map, or 0.
// Such a path names nothing: the commands warn about it rather than fail silently.
char UnmappedDrive(std::string_view path, const fs::DriveMap& drives);
// The host directory that the drive of a Windows path maps to, or nullptr.
const std::string* MappedDirectory(std::string_view path, const fs::DriveMap& drives);

// The value after the flag at args[i], advancing i to it. Throws std::invalid_argument
// when the flag is the last argument.
const std::string& FlagValue(const std::vector<std::string>& args, size_t& i);

// Throws std::runtime_error when `path` is a directory: reading one gives nothing useful.
void RefuseDirectory(const std::string& path);

// Reads a whole file ("-" for standard input) as bytes. Throws std::runtime_error, also
// for a directory.
std::vector<unsigned char> ReadWholeFile(const std::string& path);

}  // namespace kelvo::tool
