// HiddenPlaces: where the server keeps its files, taken out of what a visitor reads. The
// component's messages may name a path (a database file that cannot be opened, a directory
// that cannot be written); a visitor's JSON report shows "(a place on the server)" in its
// stead, wherever it stands, with either separator.
// Thread rules: immutable once made.
#pragma once

#include <string>
#include <vector>

namespace kelvo::web {

class HiddenPlaces {
 public:
  // `places`: absolute host paths (the data directory, the upload directory, a database
  // file), "/"-separated. Empty ones are passed over.
  explicit HiddenPlaces(const std::vector<std::string>& places);

  // `json` with every place (and the rest of the path it starts, up to a quote, a blank or
  // one of ") : , ;") in the words above.
  std::string Hide(std::string json) const;

 private:
  std::vector<std::string> forms_;  // each place as it stands in JSON, with "/" and "\\"
};

}  // namespace kelvo::web
