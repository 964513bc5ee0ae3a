// A whole file mapped read-only, as a byte array: hosts hand a request body from a file
// to the component without reading it into a buffer of their own.
#pragma once

#include <string>

#include "platform/automation/variant.h"

namespace kelvo::host {

// The file's bytes, mapped and paged in; the mapping lives as long as the array's owner.
// nullopt when `path` is not a regular file that can be mapped (a pipe, standard input);
// throws std::runtime_error when it cannot be opened.
std::optional<ByteArray> MapWholeFile(const std::string& path);

}  // namespace kelvo::host
