// The file system of the system the component runs on, as each binding makes it: the one
// DefaultFileSystem answers until a host or a test puts another in its place.
#pragma once

#include <memory>

#include "platform/filesystem/file_system.h"

namespace kelvo::fs {

std::shared_ptr<FileSystem> SystemFileSystem();

}  // namespace kelvo::fs
