// The upload page that `kelvo serve` and `kelvo cgi` answer to GET: a form with text
// fields and file inputs, and a settings form whose values travel in the query string of
// the upload form's action (the page must make its settings before Upload reads the body).
// With script the page sends the form itself, shows the transfer's progress and puts the
// result below the form; without script both are plain forms.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "web/page_settings.h"

namespace kelvo::web {

// Everything inside <body>: `settings` pre-fill the settings form; `passthrough` are
// query pairs kept on the action as they came (ServerName1 ...); `base` is the path the
// page lives under ("" for the server root, the script's own URL under CGI); `message` is
// shown above the form when not empty (already HTML).
struct UploadPageInput {
  PageSettings settings;
  std::vector<std::pair<std::string, std::string>> passthrough;
  std::string upload_url;  // where the form posts, without a query
  std::string page_url;    // where the settings form goes
  std::string files_url;   // the list of stored files, or "" when there is none
  std::string message_html;
  std::uint64_t max_body = 0;  // the largest body the server takes (0: not shown)
  bool locked = false;         // the server ignores the page's settings
};

std::string UploadPageHtml(const UploadPageInput& in);

// The file inputs' accept attribute for the extension list (".jpg,.png"); "" for none.
std::string AcceptAttribute(const PageSettings& settings);

// The query string for the upload form's action: the settings and the pass-through pairs.
std::string ActionQuery(const PageSettings& settings,
                        const std::vector<std::pair<std::string, std::string>>& passthrough);

// The pass-through pairs of a query: the stored-name requests ServerName1, ServerName2 ...
std::vector<std::pair<std::string, std::string>> PassthroughPairs(std::string_view raw_query);

// A whole HTML document around `body`; `assets` is the URL prefix of style.css and page.js
// (without them when empty).
std::string HtmlDocument(const std::string& title, const std::string& body,
                         const std::string& assets);

// The security headers every HTML answer carries.
std::vector<std::pair<std::string, std::string>> HtmlSecurityHeaders();

}  // namespace kelvo::web
