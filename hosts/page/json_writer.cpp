/*
 * Turns a JsonValue tree, or a UTF-16 text alone, into JSON appended to a caller's string. Write
 * visits the value's variant and calls itself for array items and object members, passing the
 * depth along for indentation. Strings and keys go through AppendJsonText, which adds the quotes,
 * to AppendJsonChars, which escapes and encodes as UTF-8. A long text can also be written in
 * pieces, cut where JsonPieceEnd says and passed to AppendJsonChars, with the caller supplying the
 * quotes.
 */
#include "page/json_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvo::page {

namespace {

void AppendEscape(std::string& out, unsigned code) {
  char buf[8];
  // The mask keeps this to four hex digits, so six characters and the terminator fit in buf.
  std::snprintf(buf, sizeof buf, "\\u%04X", code & 0xFFFF);
  out += buf;
}

void WriteText(std::string& out, const Text& text) { AppendJsonText(out, text); }

void WriteKey(std::string& out, const std::string& key) { WriteText(out, FromUtf8(key)); }

void Newline(std::string& out, int indent, int depth) {
  if (indent <= 0) {
    return;
  }
  out.push_back('\n');
  out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

void Write(std::string& out, const JsonValue& value, int indent, int depth) {
  struct Visitor {
    std::string& out;
    int indent;
    int depth;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(std::int64_t n) const { out += std::to_string(n); }
    void operator()(double d) const {
      // JSON has no notation for infinity or NaN.
      if (!std::isfinite(d)) {
        out += "null";
        return;
      }
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      // The shortest form that reads back the same.
      for (int p = 1; p <= 17; ++p) {
        // Precision rises until strtod gives back the same double: 0.1 stops at p = 1, 0.1 + 0.2
        // needs all 17 digits, and 100.0 comes out as 1e+02.
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", p, d);
        if (std::strtod(shorter, nullptr) == d) {
          out += shorter;
          return;
        }
      }
      out += buf;
    }
    // Copied unchecked, so digits must already be a valid JSON number.
    void operator()(const JsonDecimal& d) const { out += d.digits; }
    void operator()(const Text& t) const { WriteText(out, t); }
    void operator()(const JsonArray& a) const {
      out.push_back('[');
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) {
          out.push_back(',');
        }
        Newline(out, indent, depth + 1);
        Write(out, a[i], indent, depth + 1);
      }
      // An empty array stays [] even when indenting; otherwise the bracket returns to the parent's
      // depth.
      if (!a.empty()) {
        Newline(out, indent, depth);
      }
      out.push_back(']');
    }
    void operator()(const JsonObject& o) const {
      out.push_back('{');
      for (size_t i = 0; i < o.size(); ++i) {
        if (i) {
          out.push_back(',');
        }
        Newline(out, indent, depth + 1);
        WriteKey(out, o[i].first);
        out += indent > 0 ? ": " : ":";
        Write(out, o[i].second, indent, depth + 1);
      }
      if (!o.empty()) {
        Newline(out, indent, depth);
      }
      out.push_back('}');
    }
  };
  std::visit(Visitor{out, indent, depth}, value.v);
}

}  // namespace

void AppendJsonText(std::string& out, TextView text) {
  // Most report texts are plain ASCII (or nearly): room for that, and runs of it copied at
  // once; anything else grows the output as it goes. A large text leaves room for the rest
  // of a report too, so that its bytes are not moved again by a doubling for a few more.
  constexpr size_t kLarge = 1 << 20, kRoomAfterLarge = 1 << 16;
  const size_t wanted = out.size() + text.size() + 2;
  if (wanted > out.capacity()) {
    out.reserve(text.size() >= kLarge ? wanted + kRoomAfterLarge : wanted);
  }
  out.push_back('"');
  AppendJsonChars(out, text);
  out.push_back('"');
}

size_t JsonPieceEnd(TextView text, size_t from, size_t size) {
  // Expects from to be at most text.size(); beyond it, the end would lie before the start.
  size_t end = std::min(text.size(), from + size);
  // A surrogate pair is written as one character: never split it.
  if (end < text.size() && end > from && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) {
    // The piece may thus hold size + 1 units: from 0 with size 4, a high surrogate at index 3
    // moves the end to 5.
    ++end;
  }
  return end;
}

void AppendJsonChars(std::string& out, TextView text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t plain = i;
    while (plain < n && text[plain] >= 0x20 && text[plain] < 0x7F && text[plain] != u'"' &&
           text[plain] != u'\\') {
      ++plain;
    }
    if (plain > i) {
      const size_t at = out.size();
      // Each unit of the run is ASCII and becomes exactly one byte, so the final size is known
      // beforehand.
      out.resize(at + (plain - i));
      for (size_t k = i; k < plain; ++k) {
        out[at + k - i] = static_cast<char>(text[k]);
      }
      i = plain;
      continue;
    }
    const char16_t c = text[i++];
    switch (c) {
      case u'"':
        out += "\\\"";
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    const bool paired =
        c >= 0xD800 && c <= 0xDBFF && i < n && text[i] >= 0xDC00 && text[i] <= 0xDFFF;
    // The other control characters, DEL, and a surrogate no UTF-8 can carry.
    if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF && !paired)) {
      AppendEscape(out, c);
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (paired) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written F0 9F 98 80; i++ steps past
      // the low half.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i++]) - 0xDC00);
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

void AppendJson(std::string& out, const JsonValue& value) { Write(out, value, 0, 0); }

// An indent of 0 or less gives the same single line as AppendJson.
std::string WriteJson(const JsonValue& value, int indent) {
  std::string out;
  Write(out, value, indent, 0);
  return out;
}

}  // namespace kelvo::page
