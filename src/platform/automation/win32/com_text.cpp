/*
 * Converts between the library's text and identifier types and the platform's BSTR and GUID,
 * copying in each direction, so neither side depends on the other's storage afterwards.
 */
#include "platform/automation/win32/com_text.h"

#include <algorithm>

#include "platform/automation/failure.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

BSTR TextToBstr(TextView text) {
  static_assert(sizeof(OLECHAR) == sizeof(char16_t));
  // The length is passed along, so an embedded NUL does not cut the text short.
  BSTR out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                               static_cast<UINT>(text.size()));
  if (!out) {
    RaiseRuntime(err::kOutOfMemory);
  }
  return out;
}

Text BstrToText(BSTR bstr) {
  if (!bstr) {
    return {};
  }
  return Text(reinterpret_cast<const char16_t*>(bstr), SysStringLen(bstr));
}

GUID ToGuid(const Guid& guid) {
  GUID g;
  g.Data1 = guid.data1;
  g.Data2 = guid.data2;
  g.Data3 = guid.data3;
  std::copy(guid.data4.begin(), guid.data4.end(), g.Data4);
  return g;
}

Guid FromGuid(const GUID& g) {
  Guid guid{static_cast<std::uint32_t>(g.Data1), g.Data2, g.Data3, {}};
  std::copy(std::begin(g.Data4), std::end(g.Data4), guid.data4.begin());
  return guid;
}

}  // namespace kelvo::com
