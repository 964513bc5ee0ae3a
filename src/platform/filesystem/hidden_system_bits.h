// The hidden and system attributes, which POSIX lacks, kept in the extended attribute
// "user.kelvo.attrib" of a file as the letters "h" and "s". A file system without extended
// attributes (and a symbolic link, which cannot carry user attributes) has neither bit.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo::fs {

inline constexpr char kAttributeName[] = "user.kelvo.attrib";

// kHidden | kSystem as stored for `host_path` (the path itself, never a link's target); 0
// when nothing is stored or the file system keeps no extended attributes.
std::uint32_t ReadHiddenSystem(const std::string& host_path);

// Stores the kHidden and kSystem bits of `bits` (other bits ignored), removing the
// attribute when both are clear. Raises 75 when they cannot be kept there.
void WriteHiddenSystem(const std::string& host_path, std::uint32_t bits);

}  // namespace kelvo::fs
