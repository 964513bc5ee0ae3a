// CreateObject on Windows: a programmatic identifier is looked up in the system registry
// and its object made by the system (CoCreateInstance), so "ADODB.Connection" is the
// system's own database client.
#pragma once

#include "platform/automation/dispatch.h"

namespace kelvo::com {

// The object of the class registered as `progid`, reached through its IDispatch; nullptr
// when the system knows no such class. Raises 429 when it knows the class but cannot make
// the object.
DispatchRef CreateSystemObject(TextView progid);

// Installs CreateSystemObject as CreateObject's class resolver. Idempotent.
void UseSystemClasses();

}  // namespace kelvo::com
