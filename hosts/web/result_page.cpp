/*
 * Builds the HTML that answers an upload, put together as strings by small helpers, and the header
 * value that names a download. ResultPageHtml first settles the list of file parts through
 * FatesToShow, then uses that one list for the count, the summary and the table, so that they
 * agree. FilesTable walks the list in order and asks Where for the words about each stored file. A
 * link is written only when ResultLinks gives the URL or prefix it needs.
 */
#include "web/result_page.h"

#include "component/status.h"
#include "web/html_text.h"
#include "web/json_text.h"
#include "web/marked_text.h"
#include "web/page_settings.h"
#include "web/readable_size.h"

namespace kelvo::web {

namespace {

std::string Links(const ResultLinks& links) {
  std::string h = "<p class=\"links\">";
  if (!links.again_url.empty()) {
    h += "<a id=\"again\" href=\"" + EscapeHtml(links.again_url) + "\">Upload more</a>";
  }
  if (!links.files_url.empty()) {
    h += "<a id=\"files-link\" href=\"" + EscapeHtml(links.files_url) + "\">Stored files</a>";
  }
  return h + "</p>\n";
}

std::string SizeCell(std::int64_t n) {
  // A negative length gets a dash and no data-bytes, so a script reading that attribute meets only
  // counts of zero or more.
  if (n < 0) {
    return "<td class=\"size\">&ndash;</td>";
  }
  // For 1234567 the attribute holds the bare number, the tooltip "1,234,567 bytes" and the cell
  // "1.2 MB".
  return "<td class=\"size\" data-bytes=\"" + std::to_string(n) + "\" title=\"" + ExactBytes(n) +
         "\">" + ReadableSize(n) + "</td>";
}

// Only the URL is escaped here; `text_html` goes in as it is, so the caller must pass finished
// HTML.
std::string Link(const std::string& url, const std::string& text_html) {
  return "<a href=\"" + EscapeHtml(url) + "\">" + text_html + "</a>";
}

// Where a stored file went, each place a link named after the file.
std::string Where(const PageOutcome& o, const std::string& name, bool first,
                  const ResultLinks& links) {
  const std::string shown = ShownBytesHtml(name);
  auto place = [&](const std::string& url, const std::string& text) {
    return links.download_prefix.empty() ? text : Link(url, text);
  };
  const std::string disk = place(links.download_prefix + "disk/" + PercentEncode(name), shown) +
                           " in the upload directory";
  // The outcome carries one row number for the whole upload, so only the first stored file may
  // claim it. With row 7 and stored files a and b, a is shown in database row 7, and b on disk
  // alone or, under kDatabaseOnly, as stored nowhere.
  const bool in_db = o.blob_row && first;
  const std::string db =
      in_db ? place(links.download_prefix + "db/" + std::to_string(*o.blob_row), shown) +
                  " in database row " + std::to_string(*o.blob_row)
            : std::string();
  switch (o.store) {
    case StoreMode::kDisk:
      return "Stored: " + disk;
    case StoreMode::kDiskAndDatabase:
      return "Stored: " + (in_db ? disk + " and " + db : disk);
    case StoreMode::kDatabaseOnly:
      return in_db ? "Stored: " + db : "Listed, but stored nowhere";
  }
  // A store value outside the cases above ends here, so every path returns text.
  return "Stored: " + disk;
}

// The file parts and their fates; when the part reader found none the component listed
// (a page script may have changed what the page asked for), the listed files alone.
std::vector<FilePartFate> FatesToShow(const PageOutcome& o) {
  // The two lists are never mixed: one fate is enough to leave the listed files out. When both are
  // empty the result is empty too, and FilesTable writes its "no file" line.
  if (!o.fates.empty() || o.files.empty()) {
    return o.fates;
  }
  std::vector<FilePartFate> out;
  out.reserve(o.files.size());
  for (const auto& f : o.files) {
    out.push_back({TextBytes(f.form_name),
                   TextBytes(f.cli_path),
                   f.length,
                   component::Outcome::kStored,
                   TextBytes(f.file_name),
                   {}});
  }
  return out;
}

std::string FormTable(const PageOutcome& o) {
  if (o.form.empty()) {
    return "<p id=\"no-fields\">No form fields.</p>\n";
  }
  std::string h =
      "<div class=\"table-wrap\"><table "
      "id=\"form-fields\">\n<tr><th>Name</th><th>Value</th></tr>\n";
  for (const auto& f : o.form) {
    h += "<tr><td class=\"name\">" + ShownHtml(f.name) + "</td><td class=\"value\">";
    // A large value is written into the answer while it is sent.
    h += f.large ? TextPlaceholder(*f.large) : ShownHtml(f.value);
    h += "</td></tr>\n";
  }
  return h + "</table></div>\n";
}

std::string FilesTable(const PageOutcome& o, const std::vector<FilePartFate>& fates,
                       const ResultLinks& links) {
  if (fates.empty()) {
    return "<p id=\"no-files\">The request carried no file.</p>\n";
  }
  std::string h =
      "<div class=\"table-wrap\"><table id=\"files\">\n<tr><th>Field</th><th>File "
      "sent</th><th>Size</th>"
      "<th>Stored as</th><th>What became of it</th></tr>\n";
  bool first = true;
  for (const auto& f : fates) {
    const bool stored = IsStored(f);
    std::string fate;
    if (stored) {
      fate = Where(o, f.stored_name, first, links);
      if (f.outcome == component::Outcome::kRenamed) {
        fate += ". " + EscapeHtml(f.reason);
      }
      // Cleared by the first stored part, not by the first row: a refused part ahead of it must
      // not use up the claim to the database row.
      first = false;
    } else {
      fate = EscapeHtml(f.reason);
    }
    h += std::string("<tr class=\"part ") + (stored ? "stored" : "refused") + "\">" +
         "<td class=\"form-name\">" + ShownBytesHtml(f.field_name) +
         "</td><td class=\"cli-path\">" + ShownBytesHtml(f.sent_name) + "</td>" +
         SizeCell(f.length) + "<td class=\"file-name\">" +
         (stored ? ShownBytesHtml(f.stored_name) : std::string()) + "</td><td class=\"fate " +
         (stored ? "stored" : "refused") + "\">" + fate + "</td></tr>\n";
  }
  return h + "</table></div>\n";
}

std::string ErrorRecord(const PageOutcome& o) {
  std::string h = "<h2>What went wrong</h2>\n<dl id=\"error-record\" class=\"error-record\">\n";
  h +=
      "<dt>What it says</dt><dd id=\"err-description\">" + ShownHtml(o.err_description) + "</dd>\n";
  h += "<dt>Where it came from</dt><dd id=\"err-source\">" + ShownHtml(o.err_source) + "</dd>\n";
  h += "<dt>Error number</dt><dd id=\"err-num\">" + std::to_string(o.err_num) + "</dd>\n";
  return h + "</dl>\n";
}

}  // namespace

std::string ResultPageHtml(const PageOutcome& o, const ResultLinks& links) {
  const std::vector<FilePartFate> fates = FatesToShow(o);
  size_t stored = 0;
  for (const auto& f : fates) {
    stored += IsStored(f);
  }
  // A missing status compares unequal to kSuccess, so `ok` is false then. With success, 3 of 3
  // stored gives "ok" and 2 of 3 "partial"; 3 of 3 under another status is "partial" as well. None
  // stored is "fail", except that success without any file part is "ok", since 0 equals 0.
  const bool ok = o.status == component::kSuccess;
  // Some files stored is a partial success whatever the status says, not a failure.
  const char* kind = stored == 0 && !(ok && fates.empty()) ? "fail"
                     : ok && stored == fates.size()        ? "ok"
                                                           : "partial";
  std::string h =
      "<main>\n<h1>Upload result</h1>\n<section id=\"result\" tabindex=\"-1\" aria-label=\"Upload "
      "result\">\n";
  // The status travels as data for scripts and tests; the person reads words.
  h += std::string("<p class=\"status ") + kind + "\" id=\"status-line\" role=\"" +
       (ok ? "status" : "alert") + "\"" +
       (o.status ? " data-status=\"" + std::to_string(*o.status) + "\"" : std::string()) + ">";
  if (o.status) {
    h += "<span id=\"summary\">" + FatesSummary(fates) + "</span>";
    if (!ok) {
      h += ": " + std::string(component::UploadStatusText(*o.status));
    }
    h += ".</p>\n";
  } else {
    h += "<span id=\"summary\">The upload failed</span>; the error record below says "
         "why.</p>\n";
  }
  h += "<h2>Files</h2>\n" + FilesTable(o, fates, links);
  h += "<h2>Form fields</h2>\n" + FormTable(o);
  // Tested apart from the status, so a result that does have a status still shows the record when
  // an error number is set.
  if (o.err_num != 0) {
    h += ErrorRecord(o);
  }
  // The links come after the section closes, so they are not part of the "result" element that the
  // page's script lifts out.
  h += "</section>\n" + Links(links) + "</main>\n";
  return h;
}

const char* ErrorTitle(int http_status) {
  switch (http_status) {
    case 400:
      return "Upload refused";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 413:
      return "Request too large";
    default:
      // Statuses without a heading of their own are split at 500: 503 reads "Server error", 403
      // "Request refused".
      return http_status >= 500 ? "Server error" : "Request refused";
  }
}

std::string ErrorPageHtml(int http_status, const std::string& message, const ResultLinks& links) {
  std::string h =
      std::string("<main>\n<h1>") + ErrorTitle(http_status) + "</h1>\n<section id=\"result\">\n";
  // The message is escaped here, so callers must not escape it first, or the reader would see the
  // entities.
  h += "<p class=\"status fail\" role=\"alert\" data-http-status=\"" + std::to_string(http_status) +
       "\">" + EscapeHtml(message) + "</p>\n</section>\n" + Links(links) + "</main>\n";
  return h;
}

std::string AttachmentDisposition(const std::string& name) {
  // A plain ASCII fallback for old clients, and the exact name in RFC 6266's extended form.
  std::string ascii;
  // Works on bytes, so a letter of two UTF-8 bytes becomes two underscores: "né.txt" gives
  // "n__.txt". A quote or backslash would end or alter the quoted string, a line break would break
  // the header, and some clients decode percent signs.
  for (unsigned char c : name) {
    ascii +=
        (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%') ? static_cast<char>(c) : '_';
  }
  if (ascii.empty()) {
    ascii = "download";
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + PercentEncode(name);
}

}  // namespace kelvo::web
