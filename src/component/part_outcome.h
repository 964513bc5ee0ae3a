// PartOutcome: what one Upload call did with one part of the body, decided once, by the
// run, as it happened. The hosts read the list through Upload::part_outcomes() and render
// it; the words (OutcomeWord) are the ones a host's API hands on unchanged. A page sees
// none of this: its view stays the status, the collections and the error record.
//
// The list holds every part the walk reached, plain fields and file parts alike, in the
// body's order (plain fields in a row as one entry with their count); a blank file input
// (the file marker without a client file name) is left out, for it carries neither a field
// nor a file. Parts after the point where the walk
// ended are not in it: a host that read the part headers before the run marks those
// kNotReached itself.
#pragma once

#include <cstdint>
#include <memory>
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

// What a file part carries beside its word.
struct FilePartRecord {
  std::string field_name{};   // the "name" parameter, bytes as sent
  std::string client_name{};  // the "filename" parameter, bytes as sent
  // The name in the upload directory (or the BLOB store's listing): the one it got for
  // kStored, kRenamed and kTakenBack, the one it would have had for a refused or failed part.
  Text stored_name{};
  // kRenamed: the name the request asked for. kRefusedExtension and kRefusedName: the name
  // that was refused (the client name as sent, or the ServerName value).
  Text asked_name{};
  Currency space_left{};  // kRefusedQuota: the space the quota still had for it
  // The failure this part met: the database's for kStoreFailed after -11, or the one that
  // ended the call here (then the outcome's `ended_call` is set).
  std::int32_t error_number = 0;
  Text error_description{};
};

// One entry per part, except that plain fields in a row share one kField entry (a body may
// hold a million of them; Form has their names and values).
struct PartOutcome {
  Outcome outcome = Outcome::kNotReached;
  bool ended_call = false;            // this part's failure ended the call
  std::int16_t file_part_number = 0;  // 0 for a plain field
  std::int32_t count = 1;             // kField: how many fields in a row this entry stands for
  // The data's length (a kField entry: of all its fields together); -1 when it never ended.
  std::int64_t size = -1;
  std::unique_ptr<FilePartRecord> file{};  // the file part's names; null for a plain field
};

}  // namespace kelvo::component
