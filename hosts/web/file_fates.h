// FileFates: what became of each file part a request carried, in words for the result
// page. The component decides it once, as its walk goes (component/part_outcome.h); the
// host reads that account after the run, puts it beside the parts its own pre-walk found
// (sent_parts.h), marks those the walk never reached, and says each outcome in words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "component/part_outcome.h"
#include "web/page_settings.h"
#include "web/sent_parts.h"

namespace kelvo::web {

struct FilePartFate {
  std::string field_name;    // bytes as sent
  std::string sent_name;     // the "filename" parameter as sent (with any client path)
  std::int64_t length = -1;  // the part's data length; -1 when its data never ended
  component::Outcome outcome = component::Outcome::kNotReached;
  std::string stored_name;  // bytes; for the stored ones (IsStored)
  std::string reason;       // plain text: why, in words, for every outcome but kStored
};

// kStored and kRenamed: the file is where stored_name says.
bool IsStored(const FilePartFate& fate);

// One entry per file part of `sent`, in the body's order: the component's outcome for the
// parts its walk reached (`outcomes`, fields among them), kNotReached for the rest.
// `settings` gives the words (the accepted extensions); `status` is Upload's, nullopt when
// it raised. Never throws.
std::vector<FilePartFate> FatesOf(const std::vector<SentPart>& sent,
                                  const std::vector<component::PartOutcome>& outcomes,
                                  const PageSettings& settings, std::optional<std::int16_t> status);

// "1 of 3 files stored", "No file was sent", ...
std::string FatesSummary(const std::vector<FilePartFate>& fates);

}  // namespace kelvo::web
