// The report of a page run: the steps' results and every value of the Upload object read
// back by member name, as a page would read them (the collections by enumeration).
#pragma once

#include "page/json_writer.h"
#include "platform/automation/dispatch.h"

namespace kelvo::page {

JsonObject BuildReport(Dispatch& upload, JsonArray steps);

// The collections as a page's For Each reads them.
JsonArray FormEntries(Dispatch& upload);
JsonArray FileEntries(Dispatch& upload);

}  // namespace kelvo::page
