#include "web/hidden_places.h"

#include <algorithm>
#include <cstring>

namespace kelvo::web {

namespace {

constexpr const char* kInstead = "(a place on the server)";

// The place with "\" for "/", as a JSON text writes it ("\\" for each).
std::string WindowsForm(const std::string& place) {
  std::string out;
  for (char c : place) {
    out += c == '/' ? std::string("\\\\") : std::string(1, c);
  }
  return out;
}

// The end of a path that starts at `at`: a quote (or an escaped one), a blank, one of
// ")", ":", ",", ";" (which the messages put after a path), or the end of the text.
size_t PathEnd(const std::string& json, size_t at) {
  while (at < json.size() && std::strchr("\" ):,;", json[at]) == nullptr) {
    if (json[at] == '\\' && at + 1 < json.size()) {
      if (json[at + 1] == '"') {
        break;
      }
      ++at;  // an escape is two characters
    }
    ++at;
  }
  return std::min(at, json.size());
}

}  // namespace

HiddenPlaces::HiddenPlaces(const std::vector<std::string>& places) {
  for (std::string p : places) {
    while (p.size() > 1 && p.back() == '/') {
      p.pop_back();
    }
    if (p.size() > 1) {
      forms_.push_back(p);
      forms_.push_back(WindowsForm(p));
    }
  }
  // The longest first, so that a place inside another is not cut in two.
  std::sort(forms_.begin(), forms_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string HiddenPlaces::Hide(std::string json) const {
  for (const auto& form : forms_) {
    for (size_t at = json.find(form); at != std::string::npos; at = json.find(form, at)) {
      const size_t end = PathEnd(json, at + form.size());
      json.replace(at, end - at, kInstead);
      at += std::strlen(kInstead);
    }
  }
  return json;
}

}  // namespace kelvo::web
