// Reserved names: the working files an upload keeps in its upload directory (a file part
// while it is being written, a replaced file kept until the upload ends) carry one prefix,
// "~kelvo-", then a random suffix and ".tmp". No stored name may start with it, so a working
// file never meets a file a page stored; hosts pass them over when they list or serve the
// directory, and a server may sweep old ones away after a crash.
#pragma once

#include <string_view>

#include "platform/automation/text.h"

namespace kelvo::names {

inline constexpr std::u16string_view kReservedPrefix = u"~kelvo-";

// True when `name` (a name alone, without a directory) starts with the reserved prefix,
// letters compared without regard to ASCII case, as a Windows directory compares them.
bool IsReservedName(TextView name);
// The same for a name as the bytes on disk.
bool IsReservedName(std::string_view name);
// A fresh reserved name: the prefix, 16 random hexadecimal digits and ".tmp".
Text NewReservedName();

}  // namespace kelvo::names
