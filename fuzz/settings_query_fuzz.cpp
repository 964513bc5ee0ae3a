// Fuzzes the page's settings from a query string: any bytes are read as the raw query.
// The settings are refused with a message for the person (std::invalid_argument) or made;
// made ones hold no name that could steer a stored path out of the upload directory, and
// read back as a query they give the same settings again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "web/page_settings.h"

using namespace kelvo;

namespace {

bool Steers(const std::string& name) {
  if (name == "." || name == "..") return true;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c < 0x20) return true;
  }
  return false;
}

std::string AsQuery(const web::PageSettings& s) {
  std::string q;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const auto& [key, value] : web::SettingsToQuery(s)) {
    if (!q.empty()) q += '&';
    q += key + "=";
    for (unsigned char c : value) {
      q += '%';
      q += kHex[c >> 4];
      q += kHex[c & 0xf];
    }
  }
  return q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  web::ParseQuery(query);
  web::SettingKeysIn(query);
  web::PageSettings made;
  try {
    made = web::SettingsFromQuery(web::PageSettings{}, query);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  for (const auto& [key, value] : web::SettingsToQuery(made)) {
    if ((key == "prefix" || key == "suffix" || key == "saveas") && Steers(value)) std::abort();
  }
  web::PageSettings again;
  try {
    again = web::SettingsFromQuery(web::PageSettings{}, AsQuery(made));
  } catch (const std::invalid_argument&) {
    std::abort();  // what was taken once is taken again
  }
  if (web::SettingsToQuery(again) != web::SettingsToQuery(made)) std::abort();
  return 0;
}
