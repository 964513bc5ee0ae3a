// The listening socket of `kelvo serve`, made before the server runs so that a busy port
// is reported with its own error.
#pragma once

#include <string>

namespace kelvo::http {

struct ListenSocket {
  int fd = -1;
  int port = 0;  // the port bound (the free one picked for port 0)
  bool ipv6 = false;
};

// Binds to `host`:`port` and listens. On a failure fd is -1 and errno tells why.
ListenSocket BindListener(const std::string& host, int port);

}  // namespace kelvo::http
