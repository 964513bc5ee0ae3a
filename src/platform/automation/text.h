// Text: the automation runtime's counted UTF-16 string, and conversions at the edges.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// A counted wide-character string, as an automation string is. It may hold NUL characters
// and unpaired surrogates; nothing here assumes it is well-formed UTF-16.
using Text = std::u16string;
using TextView = std::u16string_view;

// Widens a text of plain ASCII (program literals, numbers). Bytes above 0x7F are widened
// as they stand; use the code page for body bytes.
Text TextFromAscii(std::string_view ascii);

// UTF-8 for the outside world; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(TextView text);

// Reads UTF-8; an invalid sequence becomes U+FFFD.
Text FromUtf8(std::string_view utf8);

// Letter case folding used for case-insensitive member names and keys: every letter of
// the Latin-1 range and of the windows-1252 extras (Š Œ Ž Ÿ), plus Latin Extended-A pairs.
char16_t FoldCase(char16_t c);
Text FoldCase(TextView text);
bool EqualsIgnoreCase(TextView a, TextView b);

// Lower-case forms, for lists kept in lower case (the extension list): the same letters.
char16_t LowerCase(char16_t c);
Text LowerCase(TextView text);

}  // namespace kelvo
