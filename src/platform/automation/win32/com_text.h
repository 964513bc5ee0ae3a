// Text and the platform's automation string (BSTR), and identifiers in the platform's form.
#pragma once

#include "platform/automation/interface_info.h"
#include "platform/automation/text.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

// A new string the caller owns (SysFreeString); raises 7 when no memory is left.
BSTR TextToBstr(TextView text);
// The counted string as it stands, NUL characters included; an empty text for nullptr.
Text BstrToText(BSTR bstr);

GUID ToGuid(const Guid& guid);
Guid FromGuid(const GUID& guid);

}  // namespace kelvo::com
