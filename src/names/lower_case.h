// Lower-case forms of text, for the extension list and the extension test: the letters
// of the code page (ASCII, Latin-1 and the windows-1252 extras Š Œ Ž Ÿ) and the other
// letters that the case-insensitive compare of the runtime folds.
#pragma once

#include "platform/automation/text.h"

namespace kelvo::names {

char16_t LowerCase(char16_t c);
Text LowerCase(TextView text);

}  // namespace kelvo::names
