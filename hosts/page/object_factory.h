// How the hosts create the component's objects: by programmatic identifier, as a page
// does, so that the class comes from the server library the registry names. A class the
// registry does not know comes from the server library this tool was built with, so a
// fresh build works without a registration step.
#pragma once

#include "platform/automation/dispatch.h"

namespace kelvo::page {

// A new "Kelvo.Upload". Its class is found once per process (the registry is read for
// the first object only; a failed lookup is tried again). Raises 429 when neither the
// registry's server nor the built one can make it.
DispatchRef CreateUploadObject();

// A new object of any class by programmatic identifier ("Kelvo.clsForm",
// "ADODB.Connection", ...), with the same fallback for the component's classes.
DispatchRef CreateComponentObject(TextView progid);

// Makes the component's five classes creatable from the built server library when the
// registry does not know them. Called by the two functions above; idempotent.
void UseBuiltLibraryAsFallback();

}  // namespace kelvo::page
