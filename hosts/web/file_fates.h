// FileFates: what became of each file part a request carried, for the result page. The
// host runs the project's part reader over the body it already holds, asks the naming
// rules the same questions the component asked (stored name, extension, name safety), and
// reads the rest from the status, the collection of stored files and the error record:
// stored (and under which name), refused (the extension, an unsafe name, the quota),
// passed over by the database store, taken back after a failure, or never reached.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/currency.h"
#include "platform/automation/text.h"
#include "web/page_settings.h"

namespace kelvo::web {

enum class Fate {
  kStored,
  kStoredUnderSentName,  // stored, but the name the request asked for was refused
  kExtensionRefused,
  kNameUnsafe,
  kQuota,
  kPassedOver,  // the database store keeps one file per upload
  kStoreFailed,
  kRepeatedField,  // a second file under a field name already used
  kFailed,         // a failure while storing it ended the upload
  kTakenBack,      // stored, then removed again because the upload failed
  kDataCut,        // the body ended before its data did
  kNotReached,     // the upload ended before it came to this part
};

struct FilePartFate {
  std::string field_name;    // bytes as sent
  std::string sent_name;     // the "filename" parameter as sent (with any client path)
  std::int64_t length = -1;  // the part's data length; -1 when its data never ended
  Fate fate = Fate::kNotReached;
  std::string stored_name;  // bytes; for kStored and kStoredUnderSentName
  std::string reason;       // plain text: why, in words, for every fate but kStored
};

// What the run tells about the upload, besides the request.
struct RunFacts {
  std::optional<std::int16_t> status;  // Upload's status; nullopt when it raised
  // The stored files as UploadedFileInfo lists them: field name and stored name.
  std::vector<std::pair<Text, Text>> listed;
  std::int32_t err_num = 0;
  Text err_description;
  Currency space_left;  // UserDiskSpaceLeft after the run
};

struct FateInput {
  std::span<const std::uint8_t> body;
  Text content_type;
  Text raw_query;
  Text upload_path;
  const PageSettings* settings = nullptr;
};

// One entry per file part with a client file name, in the order of the body. Parts after
// a point where the body cannot be read any further are not listed. Never throws.
std::vector<FilePartFate> WorkOutFates(const FateInput& in, const RunFacts& run);

// "1 of 3 files stored", "No file was sent", ...
std::string FatesSummary(const std::vector<FilePartFate>& fates);

}  // namespace kelvo::web
