// RequestRecord: one HTTP request as the script host holds it: the body bytes as they
// arrived, the server variables (CONTENT_TYPE among them) and the raw query string.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/automation/text.h"
#include "platform/automation/variant.h"

namespace kelvo::host {

struct RequestRecord {
  // Held once; BinaryRead hands out a byte array that shares this buffer.
  std::shared_ptr<const std::vector<std::uint8_t>> body =
      std::make_shared<const std::vector<std::uint8_t>>();
  // Body bytes held elsewhere (a mapped file); when set, they are the body instead.
  std::optional<ByteArray> shared_body;
  Text query_string;                      // raw, still URL-encoded, without the "?"
  std::map<Text, Text> server_variables;  // upper-case names, such as CONTENT_TYPE

  // The body as a byte array that shares whichever buffer holds it.
  ByteArray Body() const {
    if (shared_body) {
      return *shared_body;
    }
    return ByteArray{body, body->data(), body->size()};
  }

  void SetContentType(Text content_type) {
    server_variables[u"CONTENT_TYPE"] = std::move(content_type);
  }
};

}  // namespace kelvo::host
