// NumberedName: the n-th other name for a stored name whose own is taken, the number in
// parentheses before the extension, as file managers name copies: "notes.txt" gives
// "notes (1).txt", "archive.tar.gz" gives "archive.tar (1).gz", "README" gives
// "README (1)" and ".profile" gives ".profile (1)".
#pragma once

#include <cstdint>

#include "platform/automation/text.h"

namespace kelvo::storage {

// REQUIRES: n >= 1.
Text NumberedName(TextView name, std::int32_t n);

}  // namespace kelvo::storage
