/*
 * Builds the upload page as HTML text, along with the style sheet, script and response headers
 * that belong to it. The settings become name and value pairs that feed both the upload form's
 * action and the controls of the settings form, so the upload form can be posted without the
 * script; with it, the action is rebuilt from the settings form as it stands. The script finds its
 * elements by the ids written here, so markup and script have to change together.
 */
#include "kelvo/upload_page.h"

#include "kelvo/html_text.h"

namespace kelvo::tool {

namespace {

// The file inputs of the form; each has its own field name, as UploadedFileInfo is keyed
// by field name.
constexpr int kFileInputs = 4;

std::string Attr(std::string_view bytes) { return EscapeHtml(bytes); }

// Only `value` is escaped. Label, name and hint enter the markup as they are, so they have to be
// fixed texts, as in the calls below.
std::string TextInput(const char* label, const char* name, const std::string& value,
                      const char* hint) {
  return std::string("<label>") + label + " <input name=\"" + name + "\" value=\"" + Attr(value) +
         "\" placeholder=\"" + hint + "\" autocomplete=\"off\"></label>\n";
}

// Marks the option whose value equals `value`. If none does, as when ValueOf found no such key,
// nothing is marked and a browser shows the first option, so the order of the list matters.
std::string Select(const char* label, const char* name, const std::string& value,
                   std::initializer_list<std::pair<const char*, const char*>> options) {
  std::string out = std::string("<label>") + label + " <select name=\"" + name + "\">";
  for (const auto& [v, text] : options) {
    out += std::string("<option value=\"") + v + "\"" + (value == v ? " selected" : "") + ">" +
           text + "</option>";
  }
  return out + "</select></label>\n";
}

// The first pair with the key wins. A missing key gives an empty string, the same as a key with an
// empty value.
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& q, const char* key) {
  for (const auto& [k, v] : q) {
    if (k == key) {
      return v;
    }
  }
  return {};
}

// Takes "ServerName" followed by one or more decimal digits: "ServerName12" passes, while
// "ServerName" alone, with its 10 characters, and "ServerName1a" do not.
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

// Writes the settings first and the passed-through pairs after them. Encoding name and value
// separately keeps an "&" or "=" inside a value from being read as a separator.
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

// Keeps only the stored-name pairs, in the order ParseQuery gives them and with repeats. Other
// keys are dropped, so a setting named in the raw query does not reach the action by this path.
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
  // Encoded twice for two readers: ActionQuery percent-encodes for the URL, and Attr below escapes
  // the whole for the attribute, where the joining ampersands stay escaped until the browser
  // decodes them.
  std::string action = in.upload_url + "?" + ActionQuery(in.settings, in.passthrough);
  std::string h;
  h += "<main>\n<h1>Kelvo Upload</h1>\n";
  // Goes in unescaped, as markup: whoever fills message_html has to escape outside text first.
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
  // Zero stands for no limit: the hint is left out, and bodyTooLarge in the script lets the files
  // through whatever their size.
  if (in.max_body) {
    h += "<p class=\"hint\">The server takes requests of up to " + std::to_string(in.max_body) +
         " bytes.</p>\n";
  }
  h += "</fieldset>\n<p><button type=\"submit\" id=\"send\">Upload</button>\n";
  h += "<progress id=\"progress\" max=\"100\" value=\"0\" hidden></progress> <span "
       "id=\"progress-text\"></span></p>\n";
  h += "</form>\n<div id=\"result-area\" aria-live=\"polite\"></div>\n";

  h += "<form id=\"settings\" method=\"get\" action=\"" + Attr(in.page_url) + "\">\n";
  // A disabled fieldset disables the controls in it, and disabled controls are neither submitted
  // nor gathered by FormData. With locked settings the script therefore finds nothing to add and
  // posts to the bare action URL.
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
  // Submitting a get form replaces the query of its URL with the form's own controls, so the
  // stored-name pairs travel as hidden inputs; otherwise applying settings would lose them.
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

// Escapes the title but puts `body` in as markup. `assets` is a prefix to which the file names are
// added directly, so it has to bring its own closing slash; when empty, style sheet and script are
// left out. With defer, the script runs after parsing, when the forms it looks up exist.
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

// The policy starts from nothing and allows scripts, styles, images, requests and form targets of
// the page's own origin. Inline scripts and styles are blocked, so both have to stay in files of
// their own; anything loaded from elsewhere needs its source listed here.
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

const std::string& StyleCss() {
  static const std::string css =
      R"(body { font-family: system-ui, sans-serif; margin: 0; background: #f6f7f9; color: #1d232b; }
main { max-width: 52rem; margin: 0 auto; padding: 1rem 1.5rem 3rem; }
h1 { font-size: 1.6rem; }
fieldset { border: 1px solid #c9ced6; border-radius: 6px; margin: 0 0 1rem; padding: .6rem 1rem 1rem; background: #fff; }
legend { font-weight: 600; padding: 0 .3rem; }
label { display: block; margin: .45rem 0; }
input:not([type=file]), textarea, select { display: block; width: 100%; box-sizing: border-box; padding: .35rem; margin-top: .15rem; font: inherit; }
button { font: inherit; padding: .4rem 1.2rem; }
progress { width: 16rem; vertical-align: middle; }
table { border-collapse: collapse; width: 100%; background: #fff; margin: .4rem 0 1rem; }
th, td { border: 1px solid #c9ced6; padding: .3rem .5rem; text-align: left; vertical-align: top; }
td.value, td.cli-path { white-space: pre-wrap; word-break: break-all; }
td.size { text-align: right; white-space: nowrap; }
.status { font-size: 1.1rem; padding: .5rem .8rem; border-radius: 6px; }
.status.ok { background: #e2f4e5; }
.status.fail { background: #fbe4e2; }
.message { background: #fff4d6; padding: .5rem .8rem; border-radius: 6px; }
.hint { color: #5a6470; font-size: .9rem; }
)";
  return css;
}

// When a form or a needed browser feature is missing, the script returns before it hooks the
// submit event, and the browser posts the form itself to the action in the markup. bodyTooLarge
// adds up the file sizes alone: with a limit of 1000, files of 600 and 500 make 1100 and nothing
// is sent, but text fields and multipart framing are not counted. Progress is rounded down, so 999
// of 1000 bytes shows 99. The send button is off from the start until load or error.
const std::string& PageJs() {
  // Sends the upload form with XMLHttpRequest (whose upload events give the progress), to
  // the action built from the settings form as it stands, and puts the result section of
  // the answer below the form. The answer is the server's own escaped HTML.
  static const std::string js = R"('use strict';
(function () {
  var form = document.getElementById('upload');
  var settings = document.getElementById('settings');
  if (!form || !settings || !window.XMLHttpRequest || !window.FormData) return;
  var bar = document.getElementById('progress');
  var text = document.getElementById('progress-text');
  var area = document.getElementById('result-area');
  var send = document.getElementById('send');

  function actionUrl() {
    var base = form.getAttribute('action').split('?')[0];
    var query = new URLSearchParams(new FormData(settings)).toString();
    return base + (query ? '?' + query : '');
  }

  function show(html, status) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    var result = doc.getElementById('result');
    area.textContent = '';
    if (result) {
      area.appendChild(document.importNode(result, true));
    } else {
      var p = document.createElement('p');
      p.className = 'status fail';
      p.textContent = 'The server answered ' + status + '.';
      area.appendChild(p);
    }
  }

  function bodyTooLarge() {
    var limit = Number(form.getAttribute('data-max-body') || 0);
    if (!limit) return false;
    var total = 0;
    form.querySelectorAll('input[type=file]').forEach(function (input) {
      for (var i = 0; i < input.files.length; i++) total += input.files[i].size;
    });
    if (total <= limit) return false;
    text.textContent = 'The files come to ' + total + ' bytes; the server takes ' + limit + ' at most.';
    return true;
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (bodyTooLarge()) return;
    var xhr = new XMLHttpRequest();
    xhr.open('POST', actionUrl());
    xhr.setRequestHeader('Accept', 'text/html');
    bar.hidden = false;
    bar.value = 0;
    text.textContent = '0 %';
    send.disabled = true;
    xhr.upload.addEventListener('progress', function (e) {
      if (!e.lengthComputable) return;
      var pct = Math.floor(e.loaded * 100 / e.total);
      bar.value = pct;
      text.textContent = pct + ' % of ' + e.total + ' bytes';
    });
    xhr.addEventListener('load', function () {
      bar.value = 100;
      text.textContent = 'done';
      send.disabled = false;
      show(xhr.responseText, xhr.status);
    });
    xhr.addEventListener('error', function () {
      send.disabled = false;
      text.textContent = 'the transfer failed';
    });
    xhr.send(new FormData(form));
  });
})();
)";
  return js;
}

}  // namespace kelvo::tool
