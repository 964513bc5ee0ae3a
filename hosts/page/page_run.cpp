/*
 * Binds an Upload object to a request, runs a page's steps on it and unbinds it, and reads the
 * Upload call's status back out of the results. Results are matched to steps by position alone, so
 * both lists must come from the same run.
 */
#include "page/page_run.h"

#include "platform/host/request.h"

namespace kelvo::page {

namespace {

// A step that raised has no "result" entry and gives nullopt, as does a result that is not an
// integer.
std::optional<std::int16_t> StatusOf(const JsonValue& step) {
  const auto* entry = std::get_if<JsonObject>(&step.v);
  if (!entry) {
    return std::nullopt;
  }
  for (const auto& [key, value] : *entry) {
    if (key != "result") {
      continue;
    }
    if (const auto* n = std::get_if<std::int64_t>(&value.v)) {
      return static_cast<std::int16_t>(*n);
    }
  }
  return std::nullopt;
}

}  // namespace

bool CallsUpload(const PageStep& step) {
  return step.kind == PageStep::Kind::kCall && EqualsIgnoreCase(step.name, u"Upload");
}

std::optional<std::int16_t> UploadStatus(const std::vector<PageStep>& steps,
                                         const JsonArray& results) {
  // Starts at the last index both lists have; if either is empty the loop body never runs.
  for (size_t i = std::min(steps.size(), results.size()); i-- > 0;) {
    if (CallsUpload(steps[i])) {
      return StatusOf(results[i]);
    }
  }
  return std::nullopt;
}

JsonArray RunPage(Dispatch& upload, std::shared_ptr<const host::RequestRecord> record,
                  std::vector<PageStep>& steps, const BeforeUnbind& before_unbind) {
  auto request = std::make_shared<host::Request>(std::move(record));
  auto context = std::make_shared<host::ScriptingContext>(request);
  upload.Call(u"OnStartPage", {Variant(DispatchRef(context))});
  JsonArray results = RunPageScript(upload, steps);
  if (before_unbind) {
    before_unbind(upload);
  }
  upload.Call(u"OnEndPage");
  return results;
}

}  // namespace kelvo::page
