#include "names/name_functions.h"

#include <cstdint>

#include "platform/automation/ascii_text.h"
#include "platform/codepage/codepage.h"

namespace kelvo::names {

namespace {

// The three name functions keep their scan position in a signed 16-bit integer; a longer
// name would overflow it, so they answer the empty text for one.
constexpr size_t kLongestName = INT16_MAX;

constexpr TextView kDecodeMode = u"HEX";

// Runs `body`, turning every failure into the empty text: none of these functions
// reports a failure to its caller.
template <typename Body>
Text EmptyOnFailure(Body body) {
  try {
    return body();
  } catch (...) {
    return Text();
  }
}

// The number that the two characters after a marker stand for: the run of hexadecimal
// digits at their start, 0 when the first is no digit. A blank is no digit either, so
// "% 4" reads 0.
std::uint8_t EscapeCode(char16_t first, char16_t second) {
  int high = HexDigitValue(first);
  if (high < 0) {
    return 0;
  }
  int low = HexDigitValue(second);
  if (low < 0) {
    return static_cast<std::uint8_t>(high);
  }
  return static_cast<std::uint8_t>(high * 16 + low);
}

// The character of an escape code: the code page's character for the codes above 127.
char16_t CharOfCode(std::uint8_t code) {
  return code < 0x80 ? static_cast<char16_t>(code) : codepage::CharOfByte(code);
}

// Every `find` replaced by `replacement`. The search goes on after the inserted text, so
// copying the untouched runs of the input gives the same text in linear time.
Text Replace(TextView text, TextView find, TextView replacement) {
  Text out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(find); at != TextView::npos; at = text.find(find, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

// Every `marker` and the two characters after it replaced by the character they encode.
// A marker with fewer than two characters after it makes the whole result empty.
Text Decode(TextView text, TextView marker) {
  Text out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(marker); at != TextView::npos; at = text.find(marker, from)) {
    const size_t digits = at + marker.size();
    if (text.size() - digits < 2) {
      return Text();
    }
    out.append(text.substr(from, at - from));
    out.push_back(CharOfCode(EscapeCode(text[digits], text[digits + 1])));
    from = digits + 2;
  }
  out.append(text.substr(from));
  return out;
}

// The position of the first occurrence of `key` followed by "=", the key compared
// without regard to letter case; npos when there is none.
size_t FindKey(TextView query, TextView key) {
  const size_t needed = key.size() + 1;
  if (query.size() < needed) {
    return TextView::npos;
  }
  for (size_t at = 0; at + needed <= query.size(); ++at) {
    if (query[at + key.size()] == u'=' && EqualsIgnoreCase(query.substr(at, key.size()), key)) {
      return at;
    }
  }
  return TextView::npos;
}

}  // namespace

Text StripExtension(TextView name) {
  return EmptyOnFailure([&] {
    if (name.size() > kLongestName) {
      return Text();
    }
    const size_t dot = name.rfind(u'.');
    return Text(dot == TextView::npos ? name : name.substr(0, dot));
  });
}

Text GetExtension(TextView name) {
  return EmptyOnFailure([&] {
    if (name.size() > kLongestName) {
      return Text();
    }
    const size_t dot = name.rfind(u'.');
    return dot == TextView::npos ? Text() : Text(name.substr(dot + 1));
  });
}

Text StripClientPath(TextView name) {
  return EmptyOnFailure([&] {
    if (name.size() > kLongestName) {
      return Text();
    }
    const size_t separator = name.find_last_of(u"\\/");
    return Text(separator == TextView::npos ? name : name.substr(separator + 1));
  });
}

Text QueryStringValue(TextView key, TextView query) {
  return EmptyOnFailure([&] {
    const size_t at = FindKey(query, key);
    if (at == TextView::npos) {
      return Text();
    }
    const size_t start = at + key.size() + 1;
    const size_t end = query.find(u'&', start);
    Text value(query.substr(start, end == TextView::npos ? TextView::npos : end - start));
    if (value.find(u'+') != Text::npos) {
      value = ReplaceAndDecode(value, u"+", u" ");
    }
    if (value.find(u'%') != Text::npos) {
      value = ReplaceAndDecode(value, u"%", kDecodeMode);
    }
    return value;
  });
}

Text ReplaceAndDecode(TextView text, TextView find, TextView replacement) {
  return EmptyOnFailure([&] {
    // Nothing can be found by an empty find text.
    if (find.empty()) {
      return Text(text);
    }
    if (EqualsIgnoreCase(replacement, kDecodeMode)) {
      return Decode(text, find);
    }
    return Replace(text, find, replacement);
  });
}

}  // namespace kelvo::names
