// Failure and the platform's error report (EXCEPINFO and HRESULT), both ways, as a script
// sees them: Err.Number, Err.Source and Err.Description.
#pragma once

#include "platform/automation/failure.h"
#include "platform/automation/win32/windows_api.h"

namespace kelvo::com {

// The status that carries a failure's number: a runtime error n (0 < n < 65536) as the
// script runtimes' own facility code, which a script reads back as n; a number that is a
// status already (the object-error range) as it stands.
HRESULT StatusOfNumber(std::int32_t number);
// The number a script reads for a status: the inverse of StatusOfNumber, and the
// customary runtime error for the platform's dispatch statuses (438, 450, 13, 6, ...).
std::int32_t NumberOfStatus(HRESULT status);

// Fills `info` (when given) and answers DISP_E_EXCEPTION, the way a member reports a
// failure to its caller.
HRESULT ReportFailure(const Failure& failure, EXCEPINFO* info);

// The failure a caller raises for a failed call: from the error report for
// DISP_E_EXCEPTION, else from the status.
Failure FailureOf(HRESULT status, EXCEPINFO* info);

}  // namespace kelvo::com
