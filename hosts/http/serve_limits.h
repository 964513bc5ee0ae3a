// ServeLimits: what `kelvo serve` grants one client, each a flag with its default. Every
// input a client controls is bounded: how many connections it may hold, how long it may
// take over its header section, how slowly it may send its body and read its answer, how
// large the header section may be, and how many bodies and answers are held in memory at
// once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelvo::http {

struct ServeLimits {
  // Requests processed at once (the component runs, files are written); the bodies of the
  // others wait in memory only within the body budget, `threads` x the largest body.
  int threads = 8;
  // Connections read at once. One beyond takes the place of the slowest connection still
  // sending its request, or when there is none is answered 503 at once and closed.
  std::size_t connections = 256;
  // Connections read at once from one client address (behind a proxy: from the proxy);
  // one beyond is answered 503 at once and closed.
  std::size_t connections_per_address = 32;
  // The request line and header fields, in bytes; a larger header section is refused (431).
  std::size_t max_header = std::size_t{64} * 1024;
  // The header fields of one request; more are refused (431). Each costs the server an
  // index entry beside its bytes.
  std::size_t max_header_fields = 1000;
  // The whole header section must arrive within this time of the connection's accept.
  std::chrono::milliseconds header_timeout = std::chrono::seconds(10);
  // A body must arrive at no less than `min_body_rate` bytes a second, averaged over each
  // `rate_window`, and whole within the time its declared length takes at that rate plus
  // one window; a slower one is cut off (its connection closed). 0: no rate.
  std::uint64_t min_body_rate = 1024;
  std::chrono::milliseconds rate_window = std::chrono::seconds(30);
  // A client must take each block of an answer (256 KiB) within this time, or its
  // connection is closed and the answer let go.
  std::chrono::milliseconds send_timeout = std::chrono::seconds(60);
};

}  // namespace kelvo::http
