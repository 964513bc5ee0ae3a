/*
 * Builds the settings form as HTML, with one field for each row of PageSettingTable, filled from
 * the given settings. SettingsPageHtml walks the table, and Field writes a text input or a select
 * for each row. Labels, hints and choices from the table go in unescaped, so they must already be
 * valid HTML.
 */
#include "web/settings_page.h"

#include "web/html_text.h"

namespace kelvo::web {

namespace {

// The label's words, and the member's name small beside them for those who know it.
std::string LabelText(const PageSetting& row) {
  return "<span class=\"setting-words\">" + std::string(row.label) +
         "</span> <small class=\"member\">" + std::string(row.member) + "</small>";
}

std::string Field(const PageSetting& row, const std::string& value) {
  // The query key is both the field's name in the address and, after "setting-", the id that ties
  // the label to it.
  const std::string name(row.query);
  std::string h = "<label for=\"setting-" + name + "\">" + LabelText(row) + "</label>\n";
  if (row.choices.empty()) {
    h += "<input id=\"setting-" + name + "\" name=\"" + name + "\" value=\"" + EscapeHtml(value) +
         "\" placeholder=\"" + std::string(row.hint) + "\" autocomplete=\"off\">\n";
    return h;
  }
  h += "<select id=\"setting-" + name + "\" name=\"" + name + "\">";
  for (const auto& [v, words] : row.choices) {
    // A value that matches no choice marks none as selected; the browser then shows the first
    // option and submits it.
    h += "<option value=\"" + std::string(v) + "\"" + (value == v ? " selected" : "") + ">" +
         std::string(words) + "</option>";
  }
  return h + "</select>\n";
}

}  // namespace

std::string SettingsPageHtml(const SettingsPageInput& in) {
  std::string h = "<main>\n<h1>Settings</h1>\n";
  if (!in.message_html.empty()) {
    h += "<p class=\"message error\" id=\"message\" role=\"alert\">" + in.message_html + "</p>\n";
  }
  h += "<p class=\"hint\">The settings the upload page makes before it calls Upload. They "
       "travel in the page's address: an upload sent from the page they lead to uses them. The "
       "server's operator opened them for a demonstration (--open-settings).</p>\n";
  h += "<form id=\"settings\" method=\"get\" action=\"" + EscapeHtml(in.page_url) +
       "\">\n<fieldset><legend>Settings</legend>\n";
  for (const auto& row : PageSettingTable()) {
    h += Field(row, row.show(in.settings));
  }
  // A browser replaces the query of a GET form's action with the form's own fields, so these pairs
  // would be lost unless they were fields too.
  for (const auto& [k, v] : in.passthrough) {
    h += "<input type=\"hidden\" name=\"" + EscapeHtml(k) + "\" value=\"" + EscapeHtml(v) + "\">\n";
  }
  h += "<button type=\"submit\" id=\"apply\">Apply settings</button>\n</fieldset>\n</form>\n";
  h += "<p class=\"links\"><a id=\"back\" href=\"" + EscapeHtml(in.page_url) +
       "\">Upload page (settings as the operator gave them)</a></p>\n</main>\n";
  return h;
}

}  // namespace kelvo::web
