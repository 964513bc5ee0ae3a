/*
 * Pairs the file parts found in a request with the component's outcomes and words the result for a
 * visitor. FatesOf walks both lists in step: a part with an outcome goes through FromOutcome and
 * Reason, and a part left over goes through NotReached. FatesSummary then counts the finished
 * entries with IsStored, the same test that decides whether an entry carries a stored name. The
 * pairing is by position alone, so both lists must be in the body's order.
 */
#include "web/file_fates.h"

#include "component/status.h"
#include "names/name_functions.h"

namespace kelvo::web {

namespace {

using component::Outcome;
using component::PartOutcome;

std::string AcceptedList(const PageSettings& s) {
  std::string out;
  for (size_t i = 0; i < s.extensions.size(); ++i) {
    out += (i == 0 ? "" : ", ");
    out += ".";
    out += TextBytes(s.extensions[i]);
  }
  return out;
}

// `whose` is the subject the sentence starts with, and the text after it begins with a space.
// RefusedExtension relies on that space when it passes an empty subject.
std::string ExtensionReason(const PageSettings& s, TextView name, const char* whose) {
  const Text ext = names::GetExtension(name);
  if (ext.empty()) {
    return std::string(whose) + " has no extension, and files without one are refused";
  }
  std::string r = std::string(whose) + " ends in ." + TextBytes(ext) + ", which is not accepted";
  if (!s.extensions.empty()) {
    r += " (accepted: " + AcceptedList(s) + ")";
  }
  return r;
}

// When the asked name equals the client's, the file's own name is at fault; otherwise the message
// names the field that asked. For part 2 sent as photo.jpg but asked to be a.exe, it reads "the
// name ServerName2 asked for (a.exe) ends in .exe, which is not accepted". The substr(1) drops the
// leading space that ExtensionReason leaves after an empty subject.
std::string RefusedExtension(const PartOutcome& o, const PageSettings& s) {
  if (TextBytes(o.file->asked_name) == o.file->client_name) {
    return "not stored: " + ExtensionReason(s, o.file->asked_name, "its name");
  }
  return "not stored: the name ServerName" + std::to_string(o.file_part_number) + " asked for (" +
         TextBytes(o.file->asked_name) + ") " +
         ExtensionReason(s, o.file->asked_name, "").substr(1);
}

// Reason calls this only when `ended_call` is set, because the closing words say that the upload
// ended here.
std::string Failed(const PartOutcome& o) {
  return ToUtf8(o.file->error_description) + " (error " + std::to_string(o.file->error_number) +
         "); that ended the upload";
}

// The outcome in a visitor's words.
std::string Reason(const PartOutcome& o, const PageSettings& s, std::int16_t status) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when an Outcome is added.
  switch (o.outcome) {
    case Outcome::kField:
    case Outcome::kStored:
      return {};
    case Outcome::kRenamed:
      return "stored as " + TextBytes(o.file->stored_name) + ": the requested name " +
             TextBytes(o.file->asked_name) + " was refused, so the name sent with the file counts";
    case Outcome::kRefusedExtension:
      return RefusedExtension(o, s);
    case Outcome::kRefusedName:
      if (o.ended_call) {
        return "its stored name could not be worked out: " + Failed(o);
      }
      return "not stored: the name " + TextBytes(o.file->stored_name) +
             " is refused as unsafe (it could name something other than a plain file in the "
             "upload directory)";
    // Space left that is zero or negative is shown as "0", so a visitor never reads a negative
    // amount.
    case Outcome::kRefusedQuota:
      return "not stored: it does not fit in the disk quota (" + std::to_string(o.size) +
             " bytes, " + (o.file->space_left > Currency() ? o.file->space_left.ToDecimal() : "0") +
             " left)";
    case Outcome::kRefusedExists:
      return "not stored: a file named " + TextBytes(o.file->stored_name) +
             " is already there, and this upload does not replace files";
    case Outcome::kPassedOver:
      return "passed over: the database store keeps one file per upload, and an earlier file "
             "took it";
    case Outcome::kRepeatedField:
      return "not stored: an earlier file came under the same field name " + o.file->field_name +
             ", and the component keeps one file per field name; that ended the upload";
    case Outcome::kStoreFailed:
      if (o.ended_call) {
        return "storing it failed: " + Failed(o);
      }
      return "not stored: the database did not take it: " + ToUtf8(o.file->error_description);
    case Outcome::kTakenBack:
      return "stored, then taken back because the upload as a whole failed: " +
             std::string(component::UploadStatusText(status));
    case Outcome::kNotReached:
      return "not reached";
    case Outcome::kCutOff:
      return "not stored: the request ended before this file's data did";
  }
  return {};
}

// Needs an outcome with `file` set; FatesOf skips the others first. The stored name is copied only
// when the file is still there: a part that was taken back or refused may mention a name in its
// reason, but its `stored_name` stays empty.
FilePartFate FromOutcome(const PartOutcome& o, const PageSettings& s, std::int16_t status) {
  FilePartFate f{o.file->field_name,  o.file->client_name, o.size, o.outcome, {},
                 Reason(o, s, status)};
  if (IsStored(f)) {
    f.stored_name = TextBytes(o.file->stored_name);
  }
  return f;
}

// A part the walk never came to: after a part that ended the call, or before the walk began.
FilePartFate NotReached(const SentPart& p, bool after_failure, std::optional<std::int16_t> status) {
  std::string reason = after_failure
                           ? "not reached: the upload had already ended at an earlier failure"
                           : "not reached: the upload stopped before its files (" +
                                 std::string(component::UploadStatusText(
                                     status.value_or(component::kUploadFailed))) +
                                 ")";
  return {p.field, p.client, p.length, Outcome::kNotReached, {}, std::move(reason)};
}

}  // namespace

// kTakenBack does not count, although the file was stored for a while.
bool IsStored(const FilePartFate& fate) {
  return fate.outcome == Outcome::kStored || fate.outcome == Outcome::kRenamed;
}

std::vector<FilePartFate> FatesOf(const std::vector<SentPart>& sent,
                                  const std::vector<PartOutcome>& outcomes,
                                  const PageSettings& settings,
                                  std::optional<std::int16_t> status) {
  const std::int16_t shown_status = status.value_or(component::kUploadFailed);
  std::vector<FilePartFate> out;
  out.reserve(sent.size());
  // Both lists come from the same reader over the same body: the n-th file part the walk
  // reached is the n-th the pre-walk found.
  auto next = outcomes.begin();
  // The outcomes include form fields, while `sent` holds file parts only. With outcomes field,
  // file, field and two sent files, the first file takes the second outcome; the skip before the
  // second file runs to the end, so that file is not reached.
  auto skip_fields = [&] {
    while (next != outcomes.end() && !next->file) {
      ++next;
    }
  };
  for (const SentPart& p : sent) {
    skip_fields();
    if (next != outcomes.end()) {
      out.push_back(FromOutcome(*next++, settings, shown_status));
    } else {
      // One outcome, even a field's, is enough to show that the walk had begun and then ended
      // early.
      out.push_back(NotReached(p, !outcomes.empty(), status));
    }
  }
  return out;
}

std::string FatesSummary(const std::vector<FilePartFate>& fates) {
  size_t stored = 0;
  for (const auto& f : fates) {
    stored += IsStored(f) ? 1 : 0;
  }
  // This must come before the comparison below, where 0 of 0 would read as "All 0 files were
  // stored".
  if (fates.empty()) {
    return "No file was sent";
  }
  if (fates.size() == 1) {
    return stored ? "The file was stored" : "The file was not stored";
  }
  if (stored == fates.size()) {
    return "All " + std::to_string(fates.size()) + " files were stored";
  }
  return std::to_string(stored) + " of " + std::to_string(fates.size()) + " files stored";
}

}  // namespace kelvo::web
