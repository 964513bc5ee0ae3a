/*
 * Converts between UTF-16 text, ASCII and UTF-8, and maps letter case. The UTF-8 functions replace
 * malformed input with U+FFFD and carry on, so they have no failure result. FoldCase goes towards
 * upper case and LowerCase the other way, by code point ranges instead of the C locale. Both map
 * one code unit to one code unit, so a text keeps its length, and EqualsIgnoreCase relies on that.
 */
#include "platform/automation/text.h"

namespace kelvo {

// The step through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9, where a signed
// char would give U+FFE9.
Text TextFromAscii(std::string_view ascii) {
  Text out;
  out.reserve(ascii.size());
  for (char c : ascii) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  return out;
}

namespace {

// Expects a code point that is no surrogate and at most U+10FFFF; ToUtf8 sees to that. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600.
      char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHigh(c) || IsLow(c)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

Text FromUtf8(std::string_view utf8) {
  Text out;
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    // These defaults are the result for a bad byte: one U+FFFD and a step of one byte.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || (b & 0xF8) == 0xF0) {
      len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
      char32_t v = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      // Checked before the loop, so a sequence cut off by the end of the input is not read past
      // it.
      bool ok = i + len <= n;
      for (size_t k = 1; ok && k < len; ++k) {
        ok = (byte(i + k) & 0xC0) == 0x80;
        v = (v << 6) | (byte(i + k) & 0x3F);
      }
      // Indexed by length: the smallest code point that needs that many bytes. It refuses overlong
      // forms, so C0 80 gives two U+FFFD and no NUL.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
      } else {
        // Only the lead byte is given up; the bytes after it are read afresh, so E2 41 gives
        // U+FFFD and then "A".
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c < 0x80) {
    return c;
  }
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c == 0xFF) {
    return 0x178;
  }
  // The micro sign folds to the Greek capital mu, as U+03BC does below, so the two compare equal.
  if (c == 0xB5) {
    return 0x39C;
  }
  // Latin Extended-A: upper/lower pairs at even/odd code points, with the usual exceptions.
  if (c >= 0x100 && c <= 0x17F) {
    // These four have no partner next to them in the block and stay as they are; dotless i does
    // not fold to "I".
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
      return c;
    }
    bool odd_lower = (c < 0x138) || (c > 0x148 && c < 0x178);
    if (odd_lower) {
      return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    }
    if (c >= 0x139 && c <= 0x148) {
      return (c & 1) ? c : static_cast<char16_t>(c - 1);
    }
    if (c >= 0x179 && c <= 0x17E) {
      return (c & 1) ? c : static_cast<char16_t>(c - 1);
    }
    return c;
  }
  if (c == 0x192) {
    return 0x191;
  }
  // Final sigma is left out because 0x20 below it lies U+03A2, which is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c >= 0x430 && c <= 0x44F) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c >= 0x450 && c <= 0x45F) {
    return static_cast<char16_t>(c - 0x50);
  }
  return c;
}

Text FoldCase(TextView text) {
  Text out(text);
  for (auto& c : out) {
    c = FoldCase(c);
  }
  return out;
}

namespace {

// Latin Extended-A keeps its pairs as (upper, lower) at neighbouring code points, with
// the upper letter even below U+0138 and from U+014A, and odd in U+0139..U+0148 and
// U+0179..U+017E.
char16_t LowerLatinExtendedA(char16_t c) {
  // Taken before the pair rule, which would turn U+0130 into dotless i. FoldCase leaves U+0130
  // alone, so there it does not match "i".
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

bool EqualsIgnoreCase(TextView a, TextView b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace kelvo
