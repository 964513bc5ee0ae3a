// PartOutcome: what one Upload call did with one part of the body, decided once, by the
// run, as it happened. The hosts read the list through Upload::part_outcomes() and render
// it; the words (OutcomeWord) are the ones a host's API hands on unchanged. A page sees
// none of this: its view stays the status, the collections and the error record.
//
// The list holds every part the walk reached, plain fields and file parts alike, in the
// body's order; a blank file input (the file marker without a client file name) is left
// out, for it carries neither a field nor a file. Parts after the point where the walk
// ended are not in it: a host that read the part headers before the run marks those
// kNotReached itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/currency.h"
#include "platform/automation/text.h"

namespace kelvo::component {

enum class Outcome : std::uint8_t {
  kField,             // a plain field, kept in Form (or joined to one of its name)
  kStored,            // stored under the name it asked for
  kRenamed,           // stored under another name than the one asked for
  kRefusedExtension,  // the extension filter refused the client name or the ServerName value
  kRefusedName,       // the name the request chose is unsafe or reserved, or unreadable
  kRefusedQuota,      // it did not fit in the disk quota
  kRefusedExists,     // a file stood under its name and the conflict policy refuses
  kPassedOver,        // the BLOB store keeps one file per upload, and an earlier one took it
  kRepeatedField,     // a second file under a field name UploadedFileInfo already holds (457)
  kStoreFailed,       // the database did not take it, or storing it failed and ended the call
  kTakenBack,         // stored, then taken back by the rollback
  kNotReached,        // the walk ended before it
  kCutOff,            // the body ended inside its data
};

// The word for an outcome: "field", "stored", "renamed", "refused_extension", ...
std::string_view OutcomeWord(Outcome outcome);

struct PartOutcome {
  Outcome outcome = Outcome::kNotReached;
  std::int16_t file_part_number = 0;  // 0 for a plain field
  std::string field_name{};           // the "name" parameter, bytes as sent
  std::string client_name{};          // the "filename" parameter, bytes as sent
  std::int64_t size = -1;             // the data's length; -1 when its data never ended
  // The name in the upload directory (or the BLOB store's listing) for a part that got one:
  // kStored, kRenamed, kTakenBack, and the name a refused or failed part would have had.
  Text stored_name{};
  // kRenamed: the name the request asked for. kRefusedExtension and kRefusedName: the name
  // that was refused (the client name as sent, or the ServerName value).
  Text asked_name{};
  Currency space_left{};  // kRefusedQuota: the space the quota still had for it
  // The failure this part met: the database's for kStoreFailed after -11, or the one that
  // ended the call here (then `ended_call` is set).
  std::int32_t error_number = 0;
  Text error_description{};
  bool ended_call = false;
};

}  // namespace kelvo::component
