/*
 * Builds the JSON answer to an upload: form fields first, then one part per file, then the status,
 * summary, optional space left and error record. Names and field values go through NameUtf8, which
 * checks the bytes before choosing how to decode them. The loop over the files tracks which stored
 * file comes first, since only that one can be linked to the database row.
 */
#include "web/api_answer.h"

#include <algorithm>
#include <vector>

#include "component/part_outcome.h"
#include "component/status.h"
#include "platform/codepage/codepage.h"
#include "web/html_text.h"
#include "web/json_text.h"
#include "web/page_settings.h"

namespace kelvo::web {

namespace {

// Decodes each sequence to its code point and checks the result. A windows-1252 "é" (E9) followed
// by "." fails, because E9 announces two continuation bytes and "." is not one.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only begin overlong forms of ASCII, and bytes from F5 up would pass
    // U+10FFFF, so no range takes them; a stray continuation byte is refused as well.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence's last byte sits at i + extra; a text that ends before it is cut off
    // mid-character, and the reads below would run past its end.
    if (i + extra >= s.size()) {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        return false;
      }
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 = 233,
      // U+00E9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Where a stored part can be downloaded: the upload directory unless the database alone
// holds it; the database row for the first stored file of a database store.
void AddPlaces(JsonObjectText& o, const PageOutcome& out, const FilePartFate& f, bool first,
               const std::string& prefix) {
  const bool in_db = out.blob_row && first;
  const std::string disk = prefix + "disk/" + PercentEncode(f.stored_name);
  const std::string db = in_db ? prefix + "db/" + std::to_string(*out.blob_row) : std::string();
  if (out.store != StoreMode::kDatabaseOnly) {
    o.Text("url", disk);
    if (in_db) {
      o.Text("database_url", db);
    }
  } else if (in_db) {
    // In a database-only store, a stored file other than the first gets no URL at all.
    o.Text("url", db);
  }
}

std::string FilePart(const PageOutcome& out, const FilePartFate& f, bool first,
                     const std::string& prefix) {
  JsonObjectText o;
  o.Text("field", NameUtf8(f.field_name))
      .Text("sent_name", NameUtf8(f.sent_name))
      .Text("outcome", std::string(component::OutcomeWord(f.outcome)));
  // A negative length leaves "size" out, while an empty file still reports 0.
  if (f.length >= 0) {
    o.Number("size", f.length);
  }
  if (IsStored(f)) {
    o.Text("stored_name", NameUtf8(f.stored_name));
    AddPlaces(o, out, f, first, prefix);
  }
  if (!f.reason.empty()) {
    o.Text("reason", f.reason);
  }
  return o.Done();
}

}  // namespace

// The choice is made for the whole text: one invalid sequence sends all of it through the code
// page.
std::string NameUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) {
    return std::string(bytes);
  }
  return ToUtf8(codepage::BytesToText(bytes));
}

std::string UploadAnswerJson(const PageOutcome& out, const std::string& download_prefix,
                             bool quota_applies) {
  std::vector<std::string> parts;
  for (const auto& field : out.form) {
    // A large value is copied here: this answer is built whole.
    const Text& value = field.large ? *out.large_texts[*field.large] : field.value;
    parts.push_back(JsonObjectText()
                        .Text("field", NameUtf8(TextBytes(field.name)))
                        .Text("outcome", "field")
                        .Text("value", NameUtf8(TextBytes(value)))
                        .Done());
  }
  bool first = true;
  for (const auto& f : out.fates) {
    parts.push_back(FilePart(out, f, first && IsStored(f), download_prefix));
    // Stays true until a stored file has passed: for refused, stored, stored, FilePart receives
    // false, true, false.
    first = first && !IsStored(f);
  }
  JsonObjectText o;
  if (out.status) {
    o.Number("upload_status", *out.status)
        .Text("upload_status_text", std::string(component::UploadStatusText(*out.status)));
  } else {
    o.Raw("upload_status", "null").Text("upload_status_text", "the Upload call raised an error");
  }
  o.Text("summary", FatesSummary(out.fates)).Raw("parts", JsonArrayText(parts));
  if (quota_applies) {
    // Dividing the scaled amount drops any fraction of a byte, and a negative balance is shown as
    // 0.
    o.Number("space_left", std::max<std::int64_t>(out.space_left.raw() / Currency::kScale, 0));
  }
  o.Raw("error_record", JsonObjectText()
                            .Number("number", out.err_num)
                            .Text("source", ToUtf8(out.err_source))
                            .Text("description", ToUtf8(out.err_description))
                            .Done());
  return o.Done();
}

}  // namespace kelvo::web
