/*
 * Walks a multipart body part by part and counts those with a client file name, leaving plain
 * fields out. A body without a usable delimiter counts as zero.
 */
#include "web/file_part_count.h"

#include "multipart/boundary.h"
#include "multipart/part_reader.h"
#include "platform/automation/failure.h"

namespace kelvo::web {

std::size_t CountFileParts(std::span<const std::uint8_t> body, TextView content_type,
                           std::size_t stop_after) {
  std::size_t files = 0;
  try {
    const Text delimiter = multipart::DelimiterOf(content_type);
    if (delimiter.empty()) {
      return 0;
    }
    Text shown(content_type);
    multipart::PartReader reader(body, delimiter, [shown] { return shown; });
    while (std::optional<multipart::Part> part = reader.Next()) {
      // The part is counted before its data is taken, so one that is cut off still counts. With
      // `stop_after` 3, the fourth file ends the walk and 4 is returned.
      if (!part->client_name.empty() && ++files > stop_after) {
        break;
      }
      if (!reader.TakeData()) {
        break;
      }
    }
  } catch (const Failure&) {
    // The component meets the same fault and reports it as its status says.
  }
  return files;
}

}  // namespace kelvo::web
