// ServeLimits: what `kelvo serve` grants one client, each a flag with its default. Every
// input a client controls is bounded: how many connections it may hold, how long it may
// take over its header section and how slowly it may send its body, how large the header
// section may be, and how many bodies are held in memory at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelvo::http {

struct ServeLimits {
  // Requests processed at once (the component runs, files are written); the bodies of the
  // others wait in memory only within the body budget, `threads` x the largest body.
  int threads = 8;
  // Connections read at once. One beyond is answered 503 and closed.
  std::size_t connections = 256;
  // The request line and header fields, in bytes; a larger header section is refused (431).
  std::size_t max_header = std::size_t{64} * 1024;
  // The header fields of one request; more are refused (431). Each costs the server an
  // index entry beside its bytes.
  std::size_t max_header_fields = 1000;
  // The whole header section must arrive within this time of the connection's accept.
  std::chrono::milliseconds header_timeout = std::chrono::seconds(10);
  // A body must arrive at no less than `min_body_rate` bytes a second, averaged over each
  // `rate_window`; a slower one is cut off (its connection closed).
  std::uint64_t min_body_rate = 1024;
  std::chrono::milliseconds rate_window = std::chrono::seconds(30);
};

}  // namespace kelvo::http
