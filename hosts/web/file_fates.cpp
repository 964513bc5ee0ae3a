#include "web/file_fates.h"

#include <optional>

#include "component/status.h"
#include "multipart/part_reader.h"
#include "names/name_functions.h"
#include "names/naming_rules.h"
#include "platform/automation/failure.h"
#include "web/sent_parts.h"

namespace kelvo::web {

namespace {

names::NamingRules RulesOf(const PageSettings& s) {
  names::NamingRules rules;
  std::vector<Variant> exts(s.extensions.begin(), s.extensions.end());
  rules.SetExtensionList(exts);
  std::vector<Variant> saved(s.saved_names.begin(), s.saved_names.end());
  rules.SetSavedNames(saved);
  if (s.reject_empty_extension) {
    rules.reject_empty_extension = *s.reject_empty_extension ? -1 : 0;
  }
  rules.prefix = s.prefix.value_or(Text());
  rules.suffix = s.suffix.value_or(Text());
  return rules;
}

std::string AcceptedList(const PageSettings& s) {
  std::string out;
  for (size_t i = 0; i < s.extensions.size(); ++i) {
    out += (i == 0 ? "" : ", ");
    out += ".";
    out += TextBytes(s.extensions[i]);
  }
  return out;
}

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

// The run's own account, part by part, of the parts the naming rules let through.
class Judge {
 public:
  Judge(const FateInput& in, const RunFacts& run)
      : in_(in), run_(run), rules_(RulesOf(*in.settings)), space_(run.space_left) {
    taken_back_ = run.status != component::kSuccess && in.settings->remove_on_error != false &&
                  in.settings->store != StoreMode::kDatabaseOnly;
    quota_ = in.settings->store != StoreMode::kDatabaseOnly && in.settings->quota &&
             Currency::ParseDecimal(*in.settings->quota).value_or(Currency()) > Currency();
  }

  FilePartFate Decide(const SentPart& p) {
    FilePartFate f{p.field, p.client, p.length, Fate::kNotReached, {}, {}};
    if (p.length < 0) {
      f.fate = Fate::kDataCut;
      f.reason = "not stored: the request ended before this file's data did";
      return f;
    }
    const Text client = BytesText(p.client);
    const Text field = BytesText(p.field);
    names::StoredName stored;
    try {
      stored = rules_.ResolveStoredName(client, p.number, in_.raw_query, in_.upload_path);
    } catch (const Failure& e) {
      f.fate = Fate::kFailed;
      f.reason = "its stored name could not be worked out: " + ToUtf8(e.description());
      return f;
    }
    if (const auto* listed = Listed(field)) {
      return Stored(f, p, stored, *listed);
    }
    if (!rules_.IsExtensionAllowed(client)) {
      f.fate = Fate::kExtensionRefused;
      f.reason = "not stored: " + ExtensionReason(*in_.settings, client, "its name");
      return f;
    }
    if (!stored.query_value.empty() && !rules_.IsExtensionAllowed(stored.query_value)) {
      f.fate = Fate::kExtensionRefused;
      f.reason = "not stored: the name ServerName" + std::to_string(p.number) + " asked for (" +
                 TextBytes(stored.query_value) + ") " +
                 ExtensionReason(*in_.settings, stored.query_value, "").substr(1);
      return f;
    }
    if (!rules_.IsSafeToStore(stored)) {
      f.fate = Fate::kNameUnsafe;
      f.reason = "not stored: the name " + TextBytes(stored.name) +
                 " is refused as unsafe (it could name something other than a plain file in the "
                 "upload directory)";
      return f;
    }
    if (in_.settings->store != StoreMode::kDisk && taken_ >= 1) {
      f.fate = Fate::kPassedOver;
      f.reason =
          "passed over: the database store keeps one file per upload, and an earlier file "
          "took it";
      return f;
    }
    return Unlisted(f);
  }

 private:
  const std::pair<Text, Text>* Listed(const Text& field) {
    for (size_t i = 0; i < run_.listed.size(); ++i) {
      if (!used_[i] && run_.listed[i].first == field) {
        used_[i] = true;
        return &run_.listed[i];
      }
    }
    return nullptr;
  }

  FilePartFate Stored(FilePartFate& f, const SentPart& p, const names::StoredName& stored,
                      const std::pair<Text, Text>& listed) {
    ++taken_;
    f.fate = Fate::kStored;
    f.stored_name = TextBytes(listed.second);
    const Text asked = names::QueryStringValue(
        u"ServerName" + TextFromAscii(std::to_string(p.number)), in_.raw_query);
    if (!asked.empty() && stored.query_value.empty() && stored.from_request) {
      f.fate = Fate::kStoredUnderSentName;
      f.reason = "stored as " + f.stored_name + ": the requested name " + TextBytes(asked) +
                 " was refused, so the name sent with the file counts";
    }
    return f;
  }

  // A part the naming rules let through that the collection does not list.
  FilePartFate Unlisted(FilePartFate& f) {
    const auto status = run_.status.value_or(component::kUploadFailed);
    if (status == component::kDirectoryUnusable || run_.status == std::nullopt) {
      f.reason = "not reached: the upload stopped before its files (" +
                 std::string(component::UploadStatusText(status)) + ")";
      return f;
    }
    if (status == component::kQuotaExceeded && quota_) {
      const Currency need = Currency::FromUnits(f.length);
      if (space_ <= Currency() || need > space_) {
        f.fate = Fate::kQuota;
        f.reason = "not stored: it does not fit in the disk quota (" + std::to_string(f.length) +
                   " bytes, " + (space_ > Currency() ? space_.ToDecimal() : std::string("0")) +
                   " left)";
        return f;
      }
      space_ -= need;
    }
    if (status == component::kBlobStoreFailed && taken_ == 0) {
      ++taken_;
      f.fate = Fate::kStoreFailed;
      f.reason = "not stored: the database did not take it: " + ToUtf8(run_.err_description);
      return f;
    }
    ++taken_;
    f.fate = Fate::kTakenBack;
    f.reason = taken_back_ ? "stored, then taken back: the upload as a whole failed (status " +
                                 std::to_string(status) + ")"
                           : "not stored";
    return f;
  }

  const FateInput& in_;
  const RunFacts& run_;
  names::NamingRules rules_;
  Currency space_;
  std::vector<bool> used_ = std::vector<bool>(run_.listed.size());
  int taken_ = 0;  // parts stored or taken, as the database store counts them
  bool taken_back_ = false;
  bool quota_ = false;
};

// After a failure that ended the upload (-7, -8 with an error recorded), the part the walk
// stopped at: a second file under a field name already taken (457), or else the last part
// it took; what came after it was never reached.
void MarkTheFailure(std::vector<FilePartFate>& fates, const RunFacts& run) {
  const auto status = run.status.value_or(component::kUploadFailed);
  if ((status != component::kUploadFailed && status != component::kAccessDenied) ||
      run.err_num == 0 || run.err_num == multipart::kBoundaryError) {
    return;
  }
  auto taken = [](const FilePartFate& f) {
    return f.fate == Fate::kTakenBack || f.fate == Fate::kStored ||
           f.fate == Fate::kStoredUnderSentName;
  };
  size_t culprit = fates.size();
  if (run.err_num == err::kKeyExists) {
    for (size_t i = 0; i < fates.size() && culprit == fates.size(); ++i) {
      for (size_t k = 0; k < i && taken(fates[i]); ++k) {
        if (taken(fates[k]) &&
            EqualsIgnoreCase(BytesText(fates[k].field_name), BytesText(fates[i].field_name))) {
          culprit = i;
          break;
        }
      }
    }
  }
  if (culprit == fates.size()) {
    for (size_t i = fates.size(); i-- > 0;) {
      if (fates[i].fate == Fate::kTakenBack) {
        culprit = i;
        break;
      }
    }
  }
  if (culprit == fates.size()) {
    return;
  }
  FilePartFate& f = fates[culprit];
  if (run.err_num == err::kKeyExists) {
    f.fate = Fate::kRepeatedField;
    f.reason = "not stored: an earlier file came under the same field name " + f.field_name +
               ", and the component keeps one file per field name; that ended the upload";
  } else {
    f.fate = Fate::kFailed;
    f.reason = "storing it failed: " + ToUtf8(run.err_description) + " (error " +
               std::to_string(run.err_num) + "); that ended the upload";
  }
  for (size_t i = culprit + 1; i < fates.size(); ++i) {
    fates[i].fate = Fate::kNotReached;
    fates[i].stored_name.clear();
    fates[i].reason = "not reached: the upload had already ended at an earlier failure";
  }
}

}  // namespace

std::vector<FilePartFate> WorkOutFates(const FateInput& in, const RunFacts& run) {
  std::vector<FilePartFate> out;
  const std::vector<SentPart> parts = ReadSentParts(in.body, in.content_type);
  out.reserve(parts.size());
  Judge judge(in, run);
  for (const auto& p : parts) {
    out.push_back(judge.Decide(p));
  }
  MarkTheFailure(out, run);
  return out;
}

std::string FatesSummary(const std::vector<FilePartFate>& fates) {
  size_t stored = 0;
  for (const auto& f : fates) {
    stored += f.fate == Fate::kStored || f.fate == Fate::kStoredUnderSentName;
  }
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
