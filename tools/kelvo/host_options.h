// Options every host shares: drive letters mapped to host directories.
#pragma once

#include <string>
#include <vector>

namespace kelvo::tool {

// Makes the file system the component will use from the drive letters of the environment
// (KELVO_DRIVE_L=DIR) and the "--drive L=DIR" mappings, which win, and hands it over.
// Throws std::invalid_argument for a bad mapping. Must run before the first component
// object is created.
void ApplyDriveMappings(const std::vector<std::string>& mappings);

// The value after the flag at args[i], advancing i to it. Throws std::invalid_argument
// when the flag is the last argument.
const std::string& FlagValue(const std::vector<std::string>& args, size_t& i);

// Reads a whole file ("-" for standard input) as bytes. Throws std::runtime_error.
std::vector<unsigned char> ReadWholeFile(const std::string& path);

}  // namespace kelvo::tool
