// GET /healthz: whether the server can do its work, for a load balancer or a service
// manager: the upload directory takes a file and the server's database answers a query.
// 200 when both hold; 503 otherwise, the answer naming each part that fails. The answer
// is plain text (JSON for a client that asks for it) and is never cached.
#pragma once

#include <functional>

#include "web/web_response.h"

namespace kelvo::web {

class DataDirectory;

struct Health {
  bool uploads_writable = false;
  bool database_answers = false;

  bool healthy() const { return uploads_writable && database_answers; }
};

// Checks both parts. `data` answers the data directory, and may throw when it cannot be
// made (then neither part works). Never throws.
Health CheckHealth(const std::function<DataDirectory&()>& data);

WebResponse HealthAnswer(const Health& health, bool json);

}  // namespace kelvo::web
