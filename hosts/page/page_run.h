// RunPage: the one sequence in which every host plays a page over a request, as the script
// host does: OnStartPage with a scripting context whose Request serves the record, the
// page's steps in order, whatever the host reads before the page ends, then OnEndPage.
// Each call binds its own context, so requests may run on several threads at once as long
// as each has its own Upload object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "page/json_writer.h"
#include "page/page_script.h"
#include "platform/automation/dispatch.h"
#include "platform/host/request_record.h"

namespace kelvo::page {

// Called after the steps and before OnEndPage, while the object is still bound.
using BeforeUnbind = std::function<void(Dispatch& upload)>;

// Binds `upload` to `record`, runs `steps` (a step that raises does not stop the page),
// calls `before_unbind` when given, and unbinds. Answers one result per step. Raises the
// Failure of OnStartPage or OnEndPage: the page could not be played.
JsonArray RunPage(Dispatch& upload, std::shared_ptr<const host::RequestRecord> record,
                  std::vector<PageStep>& steps, const BeforeUnbind& before_unbind = {});

// Whether a step calls Upload.
bool CallsUpload(const PageStep& step);

// The status the last Upload call among `steps` answered; nullopt when none ran or it raised.
std::optional<std::int16_t> UploadStatus(const std::vector<PageStep>& steps,
                                         const JsonArray& results);

}  // namespace kelvo::page
