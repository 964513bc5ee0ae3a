#include "web/sent_parts.h"

#include "multipart/boundary.h"
#include "multipart/part_reader.h"
#include "platform/automation/failure.h"

namespace kelvo::web {

namespace {

std::string Bytes(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace

std::vector<SentPart> ReadSentParts(std::span<const std::uint8_t> body, TextView content_type,
                                    std::size_t stop_after) {
  std::vector<SentPart> parts;
  try {
    const Text delimiter = multipart::DelimiterOf(content_type);
    if (delimiter.empty()) {
      return parts;
    }
    Text shown(content_type);
    multipart::PartReader reader(body, delimiter, [shown] { return shown; });
    while (std::optional<multipart::Part> part = reader.Next()) {
      std::optional<std::span<const std::uint8_t>> data = reader.TakeData();
      // The component takes every part with a client file name for a file part.
      if (part->client_name.empty()) {
        continue;
      }
      parts.push_back({part->file_part_number, Bytes(part->field_name), Bytes(part->client_name),
                       data ? static_cast<std::int64_t>(data->size()) : -1});
      if (parts.size() > stop_after) {
        break;
      }
    }
  } catch (const Failure&) {
    // The rest of the body cannot be read: the parts before it are all there is to say.
  }
  return parts;
}

}  // namespace kelvo::web
