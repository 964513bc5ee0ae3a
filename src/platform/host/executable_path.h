// Where the running program's file is, so that a host finds what was installed beside it.
#pragma once

#include <filesystem>

namespace kelvo::host {

// The directory of the running executable, or an empty path when it cannot be told.
std::filesystem::path ExecutableDirectory();

}  // namespace kelvo::host
