// KeptResultOf: what the server keeps of an upload's result for a browser's form post
// (Post/Redirect/Get), bounded whatever the form carried. A result whose page and report
// fit in the limit is kept as it is. A larger one is kept cut: each large form value (one
// of the outcome's large texts), on the page and in the report, keeps its first
// kKeptValueChars characters and then says how long it was: the answer to the upload is
// the whole result, what is kept for a reload is the outcome with the values cut. When
// even that does not fit, nothing is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "web/result_table.h"
#include "web/upload_run.h"

namespace kelvo::web {

inline constexpr std::size_t kKeptValueChars = 1024;

// `page` is the result page as answered (with the outcome's placeholders); the report is
// the outcome's.
std::optional<ResultTable::Result> KeptResultOf(const PageOutcome& outcome, const std::string& page,
                                                std::uint64_t max);

}  // namespace kelvo::web
