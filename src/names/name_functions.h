// The stateless text functions from which stored names are built. None of them reports a
// failure: whatever goes wrong inside one, it returns the empty text.
#pragma once

#include "platform/automation/text.h"

namespace kelvo::names {

// The name without its last "." and what follows; the whole name without a ".".
Text StripExtension(TextView name);
// The text after the last "."; empty without one.
Text GetExtension(TextView name);
// The text after the last "\" or "/"; the whole name without either.
Text StripClientPath(TextView name);
// The decoded value after the first occurrence of `key` and "=" anywhere in the raw query
// (key compared without regard to case); "+" becomes a blank, then "%" escapes decode.
Text QueryStringValue(TextView key, TextView query);
// Replaces every `find` by `replacement`, or decodes `find`-marked escapes when the
// replacement is "HEX" in any letter case.
Text ReplaceAndDecode(TextView text, TextView find, TextView replacement);

}  // namespace kelvo::names
