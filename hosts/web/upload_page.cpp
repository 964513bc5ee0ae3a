/*
 * Builds the upload page as HTML text, together with the query strings, the accept list and the
 * response headers that belong to it. UploadPageHtml assembles the form and states the server's
 * rules twice from the same settings: as data attributes for the script and as sentences for the
 * reader. Query parts are percent-encoded when they are joined, and the finished URL is
 * HTML-escaped when it enters an attribute. HtmlDocument then wraps a body in a complete document.
 * Nothing is kept between calls.
 */
#include "web/upload_page.h"

#include "web/html_text.h"
#include "web/readable_size.h"

namespace kelvo::web {

namespace {

// The file inputs of the form; each has its own field name, as UploadedFileInfo is keyed
// by field name.
constexpr int kFileInputs = 4;

std::string Attr(std::string_view bytes) { return EscapeHtml(bytes); }

// What the page's script checks before it sends a file, as data attributes of the form:
// the largest body, the accepted extensions, whether a file without one is taken, and the
// quota (for the disk only; the space left comes with each answer); and where files over
// the threshold go piece by piece, so that a broken connection costs only the piece.
std::string ClientRules(const UploadPageInput& in) {
  const PageSettings& s = in.settings;
  std::string h = " data-max-body=\"" + std::to_string(in.max_body) + "\"";
  std::string exts;
  for (const auto& e : s.extensions) {
    if (!exts.empty()) {
      exts += ',';
    }
    exts += TextBytes(e);
  }
  h += " data-extensions=\"" + Attr(exts) + "\"";
  // Only a setting equal to false gives "accept"; TypesText uses the same test, so the script and
  // the text agree.
  h += std::string(" data-no-extension=\"") +
       (s.reject_empty_extension == false ? "accept" : "reject") + "\"";
  // The script gets a quota only as plain digits other than "0". For "-1" or "10x" the attribute
  // is left out, though QuotaText still shows the latter as text.
  if (s.store != StoreMode::kDatabaseOnly && s.quota && !s.quota->empty() &&
      s.quota->find_first_not_of("0123456789") == std::string::npos && *s.quota != "0") {
    h += " data-quota=\"" + Attr(*s.quota) + "\"";
  }
  if (!in.api_url.empty()) {
    h += " data-api=\"" + Attr(in.api_url) + "\"";
  }
  // The three attributes go in together or not at all; a threshold of 0 leaves out resumable
  // sending even when its URL is set.
  if (!in.resumable_url.empty() && in.resumable_threshold != 0) {
    h += " data-resumable=\"" + Attr(in.resumable_url) + "\"";
    h += " data-resumable-threshold=\"" + std::to_string(in.resumable_threshold) + "\"";
    h += " data-resumable-max=\"" + std::to_string(in.resumable_max) + "\"";
  }
  return h;
}

// The key is "ServerName", in exactly these letters, followed by at least one digit: "ServerName1"
// and "ServerName12" pass, "ServerName" and "ServerName1a" do not.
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

std::string TypesText(const PageSettings& s) {
  const bool no_ext_too = s.reject_empty_extension == false;
  if (s.extensions.empty()) {
    return no_ext_too ? "Every file is accepted, with or without an extension."
                      : "Every file that has an extension is accepted; a file without one is "
                        "refused.";
  }
  std::string list;
  for (size_t i = 0; i < s.extensions.size(); ++i) {
    // The first entry is tested before the last, so a single extension gets no " and ". Three of
    // them, a, b and c, read ".a, .b and .c".
    list += (i == 0 ? "" : i + 1 == s.extensions.size() ? " and " : ", ");
    list += "<code>.";
    list += EscapeHtml(TextBytes(s.extensions[i]));
    list += "</code>";
  }
  return "Accepted: files ending in " + list + " (in any letter case)" +
         (no_ext_too ? ", and files without an extension." : ".");
}

std::string QuotaText(const PageSettings& s) {
  // Tested first, since a quota that is set has no bearing when nothing goes to the disk.
  if (s.store == StoreMode::kDatabaseOnly) {
    return "The files go only into the database, so no disk quota applies.";
  }
  if (!s.quota || s.quota->empty() || s.quota->front() == '-' || *s.quota == "0") {
    return "No disk quota.";
  }
  std::string q = *s.quota;
  std::string shown = q;
  // Eighteen digits stay below the largest 64-bit value, so std::stoll cannot throw for being out
  // of range. Longer numbers and other text are shown as written, and escaped because they go into
  // the page as HTML.
  if (q.find_first_not_of("0123456789") == std::string::npos && q.size() <= 18) {
    const auto bytes = std::stoll(q);
    shown = ReadableSize(bytes) + " (" + ExactBytes(bytes) + ")";
  } else {
    shown = EscapeHtml(q) + " bytes";
  }
  return "Quota: the upload directory holds at most " + shown +
         ". It counts every file already stored there, not only this upload's (a file that "
         "replaces one of the same name gives that one's size back first); a file that does not "
         "fit is refused" +
         (s.remove_on_error == false
              ? ", and the files that fitted stay."
              : ". <span class=\"no-script\">Without script the files go in one upload, and "
                "such a file takes the whole upload back.</span>");
}

std::string StoreText(StoreMode m) {
  switch (m) {
    case StoreMode::kDisk:
      return "Files are stored in the upload directory.";
    case StoreMode::kDiskAndDatabase:
      return "Files are stored in the upload directory; the first file of each upload also goes "
             "into the database.";
    case StoreMode::kDatabaseOnly:
      return "Only the first file of each upload is stored, in the database; later files are "
             "passed over.";
  }
  // Reached for a value that no case names; the rule's paragraph is then empty.
  return {};
}

std::string RulesHtml(const UploadPageInput& in) {
  std::string h =
      "<div class=\"rules\" id=\"rules\">\n<h2 class=\"rules-title\">What this server "
      "takes</h2>\n";
  h += "<p id=\"rule-types\">" + TypesText(in.settings) + "</p>\n";
  // A limit of 0 leaves out the paragraph, while ClientRules still writes the attribute with 0.
  if (in.max_body) {
    const auto limit = static_cast<std::int64_t>(in.max_body);
    h += "<p id=\"rule-size\">Size: up to " + ReadableSize(limit) + " (" + ExactBytes(limit) +
         ") per file. <span class=\"no-script\">Without script the files and the fields go "
         "in one upload, and this is the limit of all of them together.</span></p>\n";
  }
  h += "<p id=\"rule-quota\">" + QuotaText(in.settings) + "</p>\n";
  h += "<p id=\"rule-store\">" + StoreText(in.settings.store) + "</p>\n";
  h += "<p class=\"no-script\" id=\"rule-one-per-input\">Each input takes one file (with script "
       "on, the page takes several at once, a folder, and files dropped or pasted on it, and "
       "sends each file on its own).</p>\n";
  return h + "</div>\n";
}

}  // namespace

// The settings come first, then the passed-on pairs. Names and values are encoded before they are
// joined, so that a & or = inside one is not read as a separator.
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

// Gives the same text as the tail that ActionQuery adds for these pairs, but without settings. The
// page uses it when the settings are not open, so its URL then names none.
std::string PassthroughQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string q;
  for (const auto& [k, v] : pairs) {
    if (!q.empty()) {
      q += '&';
    }
    q += PercentEncode(k);
    q += '=';
    q += PercentEncode(v);
  }
  return q;
}

// Keeps the pairs whose key IsStoredNameKey accepts, in the order ParseQuery gives them, and drops
// the rest: "ServerName1=a&x=2" yields one pair. A repeated key is not merged.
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
  const std::string query = in.open_settings ? ActionQuery(in.settings, in.passthrough)
                                             : PassthroughQuery(in.passthrough);
  // `upload_url` must have no query of its own, since the "?" is added here whenever there is
  // something to carry: "/up" with one pair becomes "/up?ServerName1=a".
  const std::string action = in.upload_url + (query.empty() ? "" : "?" + query);
  const std::string accept = AcceptAttribute(in.settings);
  std::string h;
  h += "<main>\n<h1>Kelvo Upload</h1>\n";
  // The message goes in as markup, so the caller must have escaped any plain text in it.
  if (!in.message_html.empty()) {
    h += "<p class=\"message error\" id=\"message\" role=\"alert\">" + in.message_html + "</p>\n";
  }
  h += "<form id=\"upload\" method=\"post\" enctype=\"multipart/form-data\" "
       "accept-charset=\"utf-8\" action=\"" +
       Attr(action) + "\"" + ClientRules(in) + ">\n";
  h += "<fieldset class=\"files\"><legend>Files</legend>\n";
  h += "<div class=\"drop-zone\" id=\"drop-zone\" data-drop-zone>\n";
  h += "<p class=\"drop-hint\" id=\"drop-hint\" hidden>Drop files or a folder here, paste "
       "them, or choose them.</p>\n";
  for (int i = 1; i <= kFileInputs; ++i) {
    std::string n = std::to_string(i);
    h.append("<label class=\"file-input\"><span class=\"file-label\">File ")
        .append(n)
        .append("</span> <input type=\"file\" name=\"file")
        .append(n)
        .append("\"");
    // The attribute only filters what the browser's file chooser offers. With no extensions set it
    // is left out, and the chooser shows every file.
    if (!accept.empty()) {
      h += " accept=\"" + Attr(accept) + "\"";
    }
    h += "></label>\n";
  }
  // This input has no name, so a browser never submits its files with the form; only script can
  // use them. Without script it stays hidden.
  h += "<label class=\"file-input folder-input\" hidden><span class=\"file-label\">Choose a "
       "folder</span> <input type=\"file\" id=\"folder\" webkitdirectory multiple></label>\n";
  h += "</div>\n<ul class=\"chosen\" id=\"chosen\" aria-label=\"Chosen files\" hidden></ul>\n";
  h += "<p class=\"list-actions\" id=\"list-actions\" hidden><button type=\"button\" "
       "id=\"clear\">Clear finished files</button></p>\n";
  h += RulesHtml(in);
  h += "</fieldset>\n<fieldset class=\"fields\"><legend>About the files</legend>\n";
  h += "<p class=\"hint\">Optional; sent with the files.</p>\n";
  h += "<label>Name <input name=\"name\" autocomplete=\"off\"></label>\n";
  h += "<label>Subject <input name=\"subject\" autocomplete=\"off\"></label>\n";
  h += "<label>Note <textarea name=\"note\" rows=\"3\"></textarea></label>\n</fieldset>\n";
  h += "<div class=\"actions\"><button type=\"submit\" id=\"send\">Upload</button> "
       "<button type=\"button\" id=\"cancel\" hidden>Cancel all</button></div>\n";
  h += "<div class=\"progress-area\" id=\"progress-area\" hidden><label for=\"progress\" "
       "id=\"progress-label\">Upload progress</label> <progress id=\"progress\" max=\"100\" "
       "value=\"0\"></progress> <span id=\"progress-text\" role=\"status\" "
       "aria-live=\"polite\"></span></div>\n";
  // The result area lies outside the form. Its tabindex of -1 lets script move the focus there
  // without adding a stop for the Tab key.
  h += "</form>\n<section id=\"result-area\" class=\"result-area\" aria-label=\"Upload "
       "result\" aria-live=\"polite\" tabindex=\"-1\"></section>\n";
  h += "<p class=\"links\">";
  if (!in.files_url.empty()) {
    h += "<a id=\"files-link\" href=\"" + Attr(in.files_url) + "\">Stored files</a>";
  }
  // The link carries the same query as the form's action, so the settings and the passed-on names
  // survive the step to the settings page.
  if (in.open_settings && !in.settings_url.empty()) {
    const std::string to = in.settings_url + "?" + ActionQuery(in.settings, in.passthrough);
    h += "<a id=\"settings-link\" href=\"" + Attr(to) + "\">Change the settings</a>";
  }
  h += "</p>\n</main>\n";
  return h;
}

// Extensions are held without their dot, so "jpg" and "png" give ".jpg,.png". The result is not
// HTML-escaped; UploadPageHtml does that when it writes the attribute.
std::string AcceptAttribute(const PageSettings& settings) {
  std::string out;
  for (const auto& e : settings.extensions) {
    if (!out.empty()) {
      out += ',';
    }
    out += '.';
    out += TextBytes(e);
  }
  return out;
}

// The title and `assets` are escaped here, but `body` must be finished HTML. File names are
// appended directly to `assets`, so it has to end in its separator: "/a/" gives "/a/style.css".
// When it is empty, the document has neither style sheet nor script.
std::string HtmlDocument(const std::string& title, const std::string& body,
                         const std::string& assets) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>" + EscapeHtml(title) + "</title>\n";
  if (!assets.empty()) {
    h += "<link rel=\"stylesheet\" href=\"" + EscapeHtml(assets) + "style.css\">\n";
    // With defer the script runs after the document is parsed, so the elements it looks for exist
    // by then.
    h += "<script src=\"" + EscapeHtml(assets) + "page.js\" defer></script>\n";
  }
  h += "</head>\n<body>\n" + body + "</body>\n</html>\n";
  return h;
}

// The policy allows no inline script or style, which is why the page links its files and passes
// values to the script in data attributes; an inline block added later would not run. Because of
// form-action and connect-src, the form's target and the addresses the script calls must be on the
// page's own origin.
std::vector<std::pair<std::string, std::string>> HtmlSecurityHeaders() {
  return {
      {"X-Content-Type-Options", "nosniff"},
      // blob: images are the thumbnails the page's script makes from the chosen files.
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
       "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
}

}  // namespace kelvo::web
