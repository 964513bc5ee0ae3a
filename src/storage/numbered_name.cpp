#include "storage/numbered_name.h"

#include <string>

namespace kelvo::storage {

Text NumberedName(TextView name, std::int32_t n) {
  // A dot that starts the name begins no extension: it is part of a hidden name.
  size_t dot = name.rfind(u'.');
  if (dot == TextView::npos || dot == 0) {
    dot = name.size();
  }
  Text out(name.substr(0, dot));
  out += u" (";
  for (char c : std::to_string(n)) {
    out += static_cast<char16_t>(c);
  }
  out += u')';
  out += name.substr(dot);
  return out;
}

}  // namespace kelvo::storage
