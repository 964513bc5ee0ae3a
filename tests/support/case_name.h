// Names parameterized cases after their `what`: letters and digits stay, every other run of
// characters becomes one "_", so a failing case reads as what it checks.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace kelvo::testing {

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

}  // namespace kelvo::testing
