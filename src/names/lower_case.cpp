#include "names/lower_case.h"

namespace kelvo::names {

namespace {

// Latin Extended-A keeps its pairs as (upper, lower) at neighbouring code points, with
// the upper letter even below U+0138 and from U+014A, and odd in U+0139..U+0148 and
// U+0179..U+017E.
char16_t LowerLatinExtendedA(char16_t c) {
  if (c == 0x130) {
    return u'i';
  }
  if ((c < 0x138 || (c >= 0x14A && c < 0x178)) && (c & 1) == 0) {
    return static_cast<char16_t>(c + 1);
  }
  if (((c >= 0x139 && c <= 0x147) || (c >= 0x179 && c <= 0x17D)) && (c & 1) == 1) {
    return static_cast<char16_t>(c + 1);
  }
  if (c == 0x178) {
    return 0xFF;
  }
  return c;
}

}  // namespace

char16_t LowerCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') {
    return static_cast<char16_t>(c + 0x20);
  }
  if (c < 0xC0) {
    return c;
  }
  if (c <= 0xDE && c != 0xD7) {
    return static_cast<char16_t>(c + 0x20);
  }
  if (c >= 0x100 && c <= 0x17F) {
    return LowerLatinExtendedA(c);
  }
  if (c == 0x191) {
    return 0x192;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) {
    return static_cast<char16_t>(c + 0x20);
  }
  if (c >= 0x410 && c <= 0x42F) {
    return static_cast<char16_t>(c + 0x20);
  }
  if (c >= 0x400 && c <= 0x40F) {
    return static_cast<char16_t>(c + 0x50);
  }
  return c;
}

Text LowerCase(TextView text) {
  Text out(text);
  for (auto& c : out) {
    c = LowerCase(c);
  }
  return out;
}

}  // namespace kelvo::names
