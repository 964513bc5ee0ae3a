#include "web/upload_page.h"

#include "web/html_text.h"

namespace kelvo::web {

namespace {

// The file inputs of the form; each has its own field name, as UploadedFileInfo is keyed
// by field name.
constexpr int kFileInputs = 4;

std::string Attr(std::string_view bytes) { return EscapeHtml(bytes); }

std::string TextInput(const char* label, const char* name, const std::string& value,
                      const char* hint) {
  return std::string("<label>") + label + " <input name=\"" + name + "\" value=\"" + Attr(value) +
         "\" placeholder=\"" + hint + "\" autocomplete=\"off\"></label>\n";
}

std::string Select(const char* label, const char* name, const std::string& value,
                   std::initializer_list<std::pair<const char*, const char*>> options) {
  std::string out = std::string("<label>") + label + " <select name=\"" + name + "\">";
  for (const auto& [v, text] : options) {
    out += std::string("<option value=\"") + v + "\"" + (value == v ? " selected" : "") + ">" +
           text + "</option>";
  }
  return out + "</select></label>\n";
}

std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& q, const char* key) {
  for (const auto& [k, v] : q) {
    if (k == key) {
      return v;
    }
  }
  return {};
}

bool IsStoredNameKey(std::string_view key) {
  if (key.size() <= 10 || key.substr(0, 10) != "ServerName") {
    return false;
  }
  for (char c : key.substr(10)) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ActionQuery(const PageSettings& settings,
                        const std::vector<std::pair<std::string, std::string>>& passthrough) {
  std::string q;
  auto add = [&](const std::string& k, const std::string& v) {
    if (!q.empty()) {
      q += '&';
    }
    q += PercentEncode(k) + "=" + PercentEncode(v);
  };
  for (const auto& [k, v] : SettingsToQuery(settings)) {
    add(k, v);
  }
  for (const auto& [k, v] : passthrough) {
    add(k, v);
  }
  return q;
}

std::vector<std::pair<std::string, std::string>> PassthroughPairs(std::string_view raw_query) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [k, v] : ParseQuery(raw_query)) {
    if (IsStoredNameKey(k)) {
      out.emplace_back(std::move(k), std::move(v));
    }
  }
  return out;
}

std::string UploadPageHtml(const UploadPageInput& in) {
  auto q = SettingsToQuery(in.settings);
  std::string action = in.upload_url + "?" + ActionQuery(in.settings, in.passthrough);
  std::string h;
  h += "<main>\n<h1>Kelvo Upload</h1>\n";
  if (!in.message_html.empty()) {
    h += "<p class=\"message\" id=\"message\">" + in.message_html + "</p>\n";
  }
  h += "<form id=\"upload\" method=\"post\" enctype=\"multipart/form-data\" "
       "accept-charset=\"utf-8\" action=\"" +
       Attr(action) + "\" data-max-body=\"" + std::to_string(in.max_body) +
       "\">\n<fieldset><legend>Form fields</legend>\n";
  h += "<label>Name <input name=\"name\" autocomplete=\"off\"></label>\n";
  h += "<label>Subject <input name=\"subject\" autocomplete=\"off\"></label>\n";
  h += "<label>Note <textarea name=\"note\" rows=\"3\"></textarea></label>\n</fieldset>\n";
  h += "<fieldset><legend>Files</legend>\n";
  for (int i = 1; i <= kFileInputs; ++i) {
    std::string n = std::to_string(i);
    h.append("<label>File ")
        .append(n)
        .append(" <input type=\"file\" name=\"file")
        .append(n)
        .append("\"></label>\n");
  }
  if (in.max_body) {
    h += "<p class=\"hint\">The server takes requests of up to " + std::to_string(in.max_body) +
         " bytes.</p>\n";
  }
  h += "</fieldset>\n<p><button type=\"submit\" id=\"send\">Upload</button>\n";
  h += "<progress id=\"progress\" max=\"100\" value=\"0\" hidden></progress> <span "
       "id=\"progress-text\"></span></p>\n";
  h += "</form>\n<div id=\"result-area\" aria-live=\"polite\"></div>\n";

  h += "<form id=\"settings\" method=\"get\" action=\"" + Attr(in.page_url) + "\">\n";
  h += std::string("<fieldset") + (in.locked ? " disabled" : "") +
       "><legend>Settings the page makes before Upload</legend>\n";
  if (in.locked) {
    h += "<p class=\"hint\" id=\"locked\">The server's operator has fixed these settings.</p>\n";
  }
  h += TextInput("Extensions (FileExtensionList)", "ext", ValueOf(q, "ext"),
                 "empty: every file with an extension");
  h += TextInput("Disk quota in bytes (UserDiskQuota)", "quota", ValueOf(q, "quota"),
                 "empty: no quota");
  h += TextInput("Prefix (SaveFileWithPrefix)", "prefix", ValueOf(q, "prefix"), "");
  h += TextInput("Suffix (SaveFileWithSuffix)", "suffix", ValueOf(q, "suffix"), "");
  h +=
      TextInput("Saved names (SaveUploadedFilesAs)", "saveas", ValueOf(q, "saveas"), "a.txt,b.txt");
  h += Select("Files without an extension (RejectEmptyExtension)", "noext", ValueOf(q, "noext"),
              {{"reject", "refused"}, {"accept", "accepted"}});
  h += Select("After a failure (RemoveUploadedFilesOnError)", "onerror", ValueOf(q, "onerror"),
              {{"remove", "remove the stored files"}, {"keep", "keep them"}});
  h += Select("Store files", "store", ValueOf(q, "store"),
              {{"disk", "in the upload directory"},
               {"both", "there and in the database"},
               {"db", "only in the database (LoadintoBLOBOnly)"}});
  for (const auto& [k, v] : in.passthrough) {
    h += "<input type=\"hidden\" name=\"" + Attr(k) + "\" value=\"" + Attr(v) + "\">\n";
  }
  h += "<button type=\"submit\" id=\"apply\">Apply settings</button>\n</fieldset>\n</form>\n";
  if (!in.files_url.empty()) {
    h += "<p><a href=\"" + Attr(in.files_url) + "\">Stored files</a></p>\n";
  }
  h += "</main>\n";
  return h;
}

std::string HtmlDocument(const std::string& title, const std::string& body,
                         const std::string& assets) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>" + EscapeHtml(title) + "</title>\n";
  if (!assets.empty()) {
    h += "<link rel=\"stylesheet\" href=\"" + EscapeHtml(assets) + "style.css\">\n";
    h += "<script src=\"" + EscapeHtml(assets) + "page.js\" defer></script>\n";
  }
  h += "</head>\n<body>\n" + body + "</body>\n</html>\n";
  return h;
}

std::vector<std::pair<std::string, std::string>> HtmlSecurityHeaders() {
  return {
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src "
       "'self'; "
       "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
}

}  // namespace kelvo::web
