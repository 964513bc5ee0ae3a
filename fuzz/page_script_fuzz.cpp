// Fuzzes the page-script reader: any bytes are read as a page script and as one JSON value.
// An unusable script is refused with std::invalid_argument; nothing else may escape, and a
// script that is read gives steps with names.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "page/page_script.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  try {
    for (const page::PageStep& step : page::ParsePageScript(json)) {
      if (step.kind == page::PageStep::Kind::kPut && step.args.empty()) std::abort();
    }
  } catch (const std::invalid_argument&) {
  }
  try {
    page::VariantFromJson(json);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
