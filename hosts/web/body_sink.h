// BodySink: a request body taken piece by piece as it arrives, never held whole (the bytes
// of a resumable upload go straight into their working file). The adapter feeds it from its
// event loop and calls Finish once, from a worker, when the body has ended one way or
// another.
#pragma once

#include <cstdint>
#include <span>

#include "web/web_response.h"

namespace kelvo::web {

enum class BodyEnd : std::uint8_t {
  kWhole,    // every byte the request declared arrived (or the chunked body ended)
  kRefused,  // Take refused a piece: the rest is not read, the answer is sent
  kCut,      // the connection ended inside the body: the answer is never sent
};

class BodySink {
 public:
  virtual ~BodySink() = default;
  // Takes the next piece of the body; false when the rest is not wanted (Finish then
  // answers why).
  virtual bool Take(std::span<const std::uint8_t> piece) = 0;
  // The body's end. Called once; never throws (a failure is an answer).
  virtual WebResponse Finish(BodyEnd end) = 0;
};

}  // namespace kelvo::web
