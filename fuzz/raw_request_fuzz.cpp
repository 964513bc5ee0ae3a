// Fuzzes the raw HTTP request reader: any bytes are read as a captured request. The reader
// either refuses them with HttpRequestError or gives a request whose body lies within the
// input; its two forms (a view of the bytes, and the bytes handed over to be cut in place)
// give the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "web/raw_request.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::optional<host::RequestRecord> viewed;
  try {
    viewed = web::ParseRawHttpRequest(raw);
  } catch (const web::HttpRequestError&) {
  }
  std::optional<host::RequestRecord> moved;
  try {
    moved = web::ParseRawHttpRequest(std::vector<std::uint8_t>(data, data + size));
  } catch (const web::HttpRequestError&) {
  }
  if (viewed.has_value() != moved.has_value()) std::abort();
  if (!viewed) return 0;
  const auto body = [](const host::RequestRecord& r) {
    return r.body ? std::vector<std::uint8_t>(r.body->begin(), r.body->end())
                  : std::vector<std::uint8_t>();
  };
  if (body(*viewed).size() > size) std::abort();
  if (body(*viewed) != body(*moved)) std::abort();
  if (viewed->query_string != moved->query_string) std::abort();
  if (viewed->server_variables != moved->server_variables) std::abort();
  return 0;
}
