// Globally unique identifiers as text, in the registry's form
// "{F567BB40-8621-4E66-8007-1078AEE14E96}" and the interface definition's form without
// braces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/interface_info.h"

namespace kelvo {

// Upper-case hexadecimal digits in the 8-4-4-4-12 groups, without braces.
std::string GuidDigits(const Guid& guid);

// The registry's form: GuidDigits in braces.
std::string GuidToString(const Guid& guid);

// Reads either form, digits in any letter case; nullopt for anything else.
std::optional<Guid> ParseGuid(std::string_view text);

}  // namespace kelvo
