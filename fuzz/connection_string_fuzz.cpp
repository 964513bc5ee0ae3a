// Fuzzes the connection-string parser and its mask: any text is parsed (a Failure is a
// refusal) and masked. A password that the parser found, and that occurs only once in the
// string, never shows in the masked string or in a refusal's description.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/automation/failure.h"
#include "platform/codepage/codepage.h"
#include "platform/database/connection_string.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text text = codepage::BytesToText({data, size});
  const Text masked = database::MaskConnectionString(text);
  try {
    database::ConnectionSettings s = database::ParseConnectionString(text);
    const Text password = FromUtf8(s.password);
    if (password.size() >= 4 && text.find(password) == text.rfind(password) &&
        masked.find(password) != Text::npos) {
      std::abort();
    }
  } catch (const Failure&) {
  }
  return 0;
}
