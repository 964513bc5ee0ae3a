// Fuzzes the framing rules kelvo serve adds to the HTTP library's parsing: the input is a
// list of header fields (name and value separated by ':', fields by '\n'; the first line
// is the request target). The rules never throw, and a request they let through has
// token names, at most one body length, and no length beside a transfer coding.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "http/request_framing.h"

using namespace kelvo;

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first_end = input.find('\n');
  const std::string_view target = input.substr(0, first_end);
  http::HeaderFields fields;
  for (size_t at = first_end == std::string_view::npos ? input.size() : first_end + 1;
       at < input.size();) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(at, end - at);
    const size_t colon = line.find(':');
    fields.emplace_back(std::string(line.substr(0, colon)),
                        colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1)));
    at = end + 1;
  }
  if (http::FramingFault(fields, target)) return 0;
  const std::string* length = nullptr;
  bool coding = false;
  for (const auto& [name, value] : fields) {
    if (name.empty()) std::abort();
    for (unsigned char c : name) {
      if (c <= ' ' || c == ':' || c >= 0x7f || std::strchr("\"(),/;<=>?@[\\]{}", c)) std::abort();
    }
    if (SameNoCase(name, "Content-Length")) {
      if (length && *length != value) std::abort();
      length = &value;
    }
    coding = coding || SameNoCase(name, "Transfer-Encoding");
  }
  if (length && coding) std::abort();
  const std::string_view path = target.substr(0, target.find('?'));
  if (path.find("%00") != std::string_view::npos) std::abort();
  return 0;
}
