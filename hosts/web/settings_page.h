// The settings page (GET /settings), there only when the operator opened the settings
// (--open-settings): a form of every page setting, each labelled in words with the
// component's member name small beside it. It goes to the upload page with the settings in
// the query string, where the upload form's action carries them on (the page must make its
// settings before Upload reads the body).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "web/page_settings.h"

namespace kelvo::web {

struct SettingsPageInput {
  PageSettings settings;  // pre-fill the form
  // Query pairs kept as they came (ServerName1 ...), carried on as hidden fields.
  std::vector<std::pair<std::string, std::string>> passthrough;
  std::string page_url;      // the upload page, where the form goes
  std::string message_html;  // shown above the form when not empty (already HTML)
};

// Everything inside <body>.
std::string SettingsPageHtml(const SettingsPageInput& in);

}  // namespace kelvo::web
