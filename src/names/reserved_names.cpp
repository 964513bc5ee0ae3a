#include "names/reserved_names.h"

#include <cstdint>
#include <random>

namespace kelvo::names {

namespace {

char16_t FoldedAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

template <typename Name>
bool StartsReserved(const Name& name) {
  if (name.size() < kReservedPrefix.size()) {
    return false;
  }
  for (size_t i = 0; i < kReservedPrefix.size(); ++i) {
    const auto c = static_cast<char16_t>(
        static_cast<std::make_unsigned_t<typename Name::value_type>>(name[i]));
    if (FoldedAscii(c) != kReservedPrefix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsReservedName(TextView name) { return StartsReserved(name); }

bool IsReservedName(std::string_view name) { return StartsReserved(name); }

Text NewReservedName() {
  // One generator per thread, seeded from the system's entropy: names must not repeat
  // between the threads and processes that share an upload directory.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  std::uint64_t bits = generator();
  Text name(kReservedPrefix);
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) {
    name.push_back(kHex[(bits >> shift) & 0xF]);
  }
  return name + u".tmp";
}

}  // namespace kelvo::names
