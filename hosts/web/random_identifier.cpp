/*
 * Draws four 32-bit words from the system's random device and spells each as eight hexadecimal
 * digits, lowest digit first; the check accepts exactly that length and alphabet.
 */
#include "web/random_identifier.h"

#include <cstdint>
#include <random>

namespace kelvo::web {

std::string RandomIdentifier() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int k = 0; k < 8; ++k) {
      id += kHex[word & 0xF];
      word >>= 4;
    }
  }
  return id;
}

bool IsRandomIdentifier(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace kelvo::web
