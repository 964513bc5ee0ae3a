// Names parameterized cases after their `what`: letters and digits stay, every other run of
// characters becomes one "_", so a failing case reads as what it checks. PrintTo prints a
// row as its `what` too (in a failure's GetParam() and in the listed test names), instead of
// its bytes; a test file brings it in beside its rows with `using kelvo::testing::PrintTo;`,
// where argument lookup finds it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvo::testing {

template <class Case>
requires requires(const Case& c) { std::string_view(c.what); }
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

inline std::string NameFromWhat(std::string_view what) {
  std::string name;
  for (char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "unnamed" : name;
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return NameFromWhat(info.param.what);
}

// For a what that quotes its inputs ("*.*" matches "README"): punctuation is spelled out,
// so that inputs that differ only in it get names of their own.
inline std::string SpelledName(std::string_view what) {
  static constexpr struct {
    char c;
    const char* word;
  } kWords[] = {{'*', "star"},  {'?', "qmark"}, {'.', "dot"},  {'\\', "bslash"}, {'/', "slash"},
                {':', "colon"}, {'"', "dq"},    {'\'', "sq"},  {'=', "eq"},      {';', "semi"},
                {',', "comma"}, {'-', "dash"},  {'+', "plus"}, {'%', "pct"},     {'&', "amp"},
                {'<', "lt"},    {'>', "gt"},    {'|', "bar"},  {'(', "lp"},      {')', "rp"},
                {'#', "hash"},  {'~', "tilde"}, {'\r', "cr"},  {'\n', "lf"},     {'\t', "tab"}};
  std::string spelled;
  for (char c : what) {
    const char* word = nullptr;
    for (const auto& w : kWords) {
      if (w.c == c) word = w.word;
    }
    if (word) {
      spelled += ' ';
      spelled += word;
      spelled += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      static constexpr char kHex[] = "0123456789abcdef";
      spelled += " x";
      spelled += kHex[static_cast<unsigned char>(c) >> 4];
      spelled += kHex[static_cast<unsigned char>(c) & 0xF];
      spelled += ' ';
    } else {
      spelled += c;
    }
  }
  return NameFromWhat(spelled);
}

template <class Case>
std::string SpelledCaseName(const ::testing::TestParamInfo<Case>& info) {
  return SpelledName(info.param.what);
}

}  // namespace kelvo::testing
