#include "web/result_page.h"

#include "component/status.h"
#include "web/html_text.h"
#include "web/json_text.h"
#include "web/page_settings.h"

namespace kelvo::web {

namespace {

std::string Links(const ResultLinks& links) {
  std::string h = "<p class=\"links\">";
  if (!links.again_url.empty()) {
    h += "<a id=\"again\" href=\"" + EscapeHtml(links.again_url) + "\">Upload more</a>";
  }
  if (!links.files_url.empty()) {
    h += " &middot; <a id=\"files-link\" href=\"" + EscapeHtml(links.files_url) +
         "\">Stored files</a>";
  }
  return h + "</p>\n";
}

std::string Bytes(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string Where(const PageOutcome& o, const PageFile& f, bool first, const ResultLinks& links) {
  auto link = [&](const std::string& url, const char* text) {
    if (links.download_prefix.empty()) {
      return std::string(text);
    }
    return "<a href=\"" + EscapeHtml(url) + "\">" + text + "</a>";
  };
  std::string disk = link(links.download_prefix + "disk/" + PercentEncode(TextBytes(f.file_name)),
                          "upload directory");
  std::string db = o.blob_row && first
                       ? link(links.download_prefix + "db/" + std::to_string(*o.blob_row),
                              ("database row " + std::to_string(*o.blob_row)).c_str())
                       : std::string();
  switch (o.store) {
    case StoreMode::kDisk:
      return disk;
    case StoreMode::kDiskAndDatabase:
      return db.empty() ? disk : disk + " and " + db;
    case StoreMode::kDatabaseOnly:
      return db.empty() ? "nowhere" : db;
  }
  return disk;
}

std::string FormTable(const PageOutcome& o) {
  if (o.form.empty()) {
    return "<p id=\"no-fields\">No form fields.</p>\n";
  }
  std::string h = "<table id=\"form-fields\">\n<tr><th>Name</th><th>Value</th></tr>\n";
  for (const auto& [name, value] : o.form) {
    h += "<tr><td class=\"name\">" + ShownHtml(name) + "</td><td class=\"value\">" +
         ShownHtml(value) + "</td></tr>\n";
  }
  return h + "</table>\n";
}

std::string FilesTable(const PageOutcome& o, const ResultLinks& links) {
  if (o.files.empty()) {
    return "<p id=\"no-files\">No files stored.</p>\n";
  }
  std::string h =
      "<table id=\"files\">\n<tr><th>Field</th><th>Stored name</th><th>Size</th><th>Name sent by "
      "the "
      "browser</th><th>Stored in</th></tr>\n";
  for (size_t i = 0; i < o.files.size(); ++i) {
    const auto& f = o.files[i];
    h += "<tr><td class=\"form-name\">" + ShownHtml(f.form_name) + "</td><td class=\"file-name\">" +
         ShownHtml(f.file_name) + "</td><td class=\"size\" data-bytes=\"" +
         std::to_string(f.length) + "\">" + Bytes(f.length) + "</td><td class=\"cli-path\">" +
         ShownHtml(f.cli_path) + "</td><td class=\"where\">" + Where(o, f, i == 0, links) +
         "</td></tr>\n";
  }
  return h + "</table>\n";
}

std::string ErrorRecord(const PageOutcome& o) {
  std::string h = "<h2>Error record</h2>\n<dl id=\"error-record\">\n";
  h += "<dt>GetLastErrNum</dt><dd id=\"err-num\">" + std::to_string(o.err_num) + "</dd>\n";
  h += "<dt>GetLastErrSource</dt><dd id=\"err-source\">" + ShownHtml(o.err_source) + "</dd>\n";
  h += "<dt>GetLastErrDescription</dt><dd id=\"err-description\">" + ShownHtml(o.err_description) +
       "</dd>\n";
  return h + "</dl>\n";
}

}  // namespace

std::string ResultPageHtml(const PageOutcome& o, const ResultLinks& links) {
  bool ok = o.status == component::kSuccess;
  std::string h = "<main>\n<h1>Upload result</h1>\n<section id=\"result\">\n";
  if (o.status) {
    h += std::string("<p class=\"status ") + (ok ? "ok" : "fail") +
         "\">Status <strong id=\"status\">" + std::to_string(*o.status) +
         "</strong>: " + std::string(component::UploadStatusText(*o.status)) + "</p>\n";
  } else {
    h += "<p class=\"status fail\">The Upload call raised an error; see the error record.</p>\n";
  }
  h += "<h2>Form fields</h2>\n" + FormTable(o);
  h += "<h2>Stored files</h2>\n" + FilesTable(o, links);
  if (!ok) {
    h += ErrorRecord(o);
  }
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
      return http_status >= 500 ? "Server error" : "Request refused";
  }
}

std::string ErrorPageHtml(int http_status, const std::string& message, const ResultLinks& links) {
  std::string h =
      std::string("<main>\n<h1>") + ErrorTitle(http_status) + "</h1>\n<section id=\"result\">\n";
  h += "<p class=\"status fail\" data-http-status=\"" + std::to_string(http_status) + "\">" +
       EscapeHtml(message) + "</p>\n</section>\n" + Links(links) + "</main>\n";
  return h;
}

std::string PagerHtml(const StoredPage& page, const ResultLinks& links) {
  std::string h = "<nav id=\"pages\"><span class=\"page\">Page " + std::to_string(page.page) +
                  " of " + std::to_string(page.pages) + " (" + std::to_string(page.total) +
                  " stored, newest first)</span>";
  if (page.page > 1) {
    h += " <a rel=\"prev\" href=\"" +
         EscapeHtml(links.files_url + "?page=" + std::to_string(page.page - 1)) + "\">Newer</a>";
  }
  if (page.page < page.pages) {
    h += " <a rel=\"next\" href=\"" +
         EscapeHtml(links.files_url + "?page=" + std::to_string(page.page + 1)) + "\">Older</a>";
  }
  return h + "</nav>\n";
}

std::string FilesPageHtml(const StoredPage& page, const ResultLinks& links) {
  const std::vector<DiskFile>& disk = page.disk;
  const std::vector<UploadRow>& rows = page.rows;
  std::string h =
      "<main>\n<h1>Stored files</h1>\n" + PagerHtml(page, links) + "<h2>Upload directory</h2>\n";
  if (disk.empty()) {
    h += "<p>No files.</p>\n";
  } else {
    h += "<table id=\"disk-files\">\n<tr><th>Name</th><th>Size</th></tr>\n";
    for (const auto& f : disk) {
      h += "<tr><td class=\"file-name\"><a href=\"" +
           EscapeHtml(links.download_prefix + "disk/" + PercentEncode(f.name)) + "\">" +
           ShownBytesHtml(f.name) + "</a></td><td class=\"size\">" + Bytes(f.size) + "</td></tr>\n";
    }
    h += "</table>\n";
  }
  h += "<h2>Database</h2>\n";
  if (rows.empty()) {
    h += "<p>No rows.</p>\n";
  } else {
    h += "<table "
         "id=\"db-rows\">\n<tr><th>Row</th><th>Stored</th><th>Field</th><th>Name</th><th>Size</"
         "th></tr>\n";
    for (const auto& r : rows) {
      h += "<tr><td><a href=\"" + EscapeHtml(links.download_prefix + "db/" + std::to_string(r.id)) +
           "\">" + std::to_string(r.id) + "</a></td><td>" + EscapeHtml(r.created) +
           " UTC</td><td class=\"form-name\">" + ShownBytesHtml(r.form_name) +
           "</td><td class=\"file-name\">" + ShownBytesHtml(r.file_name) +
           "</td><td class=\"size\">" + Bytes(r.size) + "</td></tr>\n";
    }
    h += "</table>\n";
  }
  h += Links(links) + "</main>\n";
  return h;
}

std::string FilesJson(const StoredPage& page, const ResultLinks& links) {
  const std::vector<DiskFile>& disk = page.disk;
  const std::vector<UploadRow>& rows = page.rows;
  std::vector<std::string> files;
  files.reserve(disk.size());
  for (const auto& f : disk) {
    files.push_back(JsonObjectText()
                        .Text("name", f.name)
                        .Number("size", f.size)
                        .Text("url", links.download_prefix + "disk/" + PercentEncode(f.name))
                        .Done());
  }
  std::vector<std::string> entries;
  entries.reserve(rows.size());
  for (const auto& r : rows) {
    entries.push_back(JsonObjectText()
                          .Number("id", r.id)
                          .Text("created", r.created)
                          .Text("form_name", r.form_name)
                          .Text("file_name", r.file_name)
                          .Number("size", r.size)
                          .Text("url", links.download_prefix + "db/" + std::to_string(r.id))
                          .Done());
  }
  return JsonObjectText()
      .Raw("disk", JsonArrayText(files))
      .Raw("database", JsonArrayText(entries))
      .Number("page", page.page)
      .Number("pages", page.pages)
      .Number("total", page.total)
      .Done();
}

std::string AttachmentDisposition(const std::string& name) {
  // A plain ASCII fallback for old clients, and the exact name in RFC 6266's extended form.
  std::string ascii;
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
