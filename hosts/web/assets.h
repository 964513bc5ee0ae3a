// The files the pages load (style sheet, script): kept as files under assets/ and built
// into the program, so that the server needs no files of its own beside it, and served as
// files of their own so that the pages can forbid inline script.
#pragma once

#include <string_view>

namespace kelvo::web {

struct Asset {
  std::string_view name;          // the file name under assets/, such as "style.css"
  std::string_view content_type;  // by the name's extension
  std::string_view bytes;         // the file as it was when the program was built
};

// The asset of this name, or nullptr when there is none.
const Asset* FindAsset(std::string_view name);

}  // namespace kelvo::web
