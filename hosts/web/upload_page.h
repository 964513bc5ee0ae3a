// The upload page that `kelvo serve` and `kelvo cgi` answer to GET, for the people who
// upload: a drop zone with file inputs, the server's rules in words, the text fields, and
// the results. Without script it is one plain form (one request, the component's rules,
// Post/Redirect/Get); with script (page.js) each file goes in a request of its own, checked
// against the rules first. Where the operator opened the settings, the form's action
// carries them in its query string (the page must make its settings before Upload reads
// the body) and a link leads to the settings page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "web/page_settings.h"

namespace kelvo::web {

// Everything inside <body>: `settings` are the ones in force (the rules are written from
// them); `passthrough` are query pairs kept on the action as they came (ServerName1 ...);
// `message` is shown above the form when not empty (already HTML).
struct UploadPageInput {
  PageSettings settings;
  std::vector<std::pair<std::string, std::string>> passthrough;
  std::string upload_url;    // where the form posts, without a query
  std::string api_url;       // where the script sends each file, or "" (the form's action)
  std::string files_url;     // the list of stored files, or "" when there is none
  std::string settings_url;  // the settings page, when the settings are open
  std::string message_html;
  std::uint64_t max_body = 0;  // the largest body the server takes (0: not shown)
  // Where the script sends files larger than `resumable_threshold` piece by piece, each at
  // most `resumable_max` bytes; "" or a threshold of 0: every file goes in one request.
  std::string resumable_url;
  std::uint64_t resumable_threshold = 0;
  std::uint64_t resumable_max = 0;
  bool open_settings = false;  // the query's settings count, and travel on the action
};

std::string UploadPageHtml(const UploadPageInput& in);

// The file inputs' accept attribute for the extension list (".jpg,.png"); "" for none.
std::string AcceptAttribute(const PageSettings& settings);

// The query string for the upload form's action: the settings and the pass-through pairs.
std::string ActionQuery(const PageSettings& settings,
                        const std::vector<std::pair<std::string, std::string>>& passthrough);

// The pass-through pairs alone as a query string ("" for none).
std::string PassthroughQuery(const std::vector<std::pair<std::string, std::string>>& pairs);

// The pass-through pairs of a query: the stored-name requests ServerName1, ServerName2 ...
std::vector<std::pair<std::string, std::string>> PassthroughPairs(std::string_view raw_query);

// A whole HTML document around `body`; `assets` is the URL prefix of style.css and page.js
// (without them when empty).
std::string HtmlDocument(const std::string& title, const std::string& body,
                         const std::string& assets);

// The security headers every HTML answer carries.
std::vector<std::pair<std::string, std::string>> HtmlSecurityHeaders();

}  // namespace kelvo::web
