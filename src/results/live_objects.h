// A count of the component's live objects, for the server library's unload question.
#pragma once

#include <atomic>

namespace kelvo::results {

std::atomic<long>& LiveObjects();

// Counts an object for as long as it lives.
struct LiveObjectCounter {
  LiveObjectCounter() { ++LiveObjects(); }
  ~LiveObjectCounter() { --LiveObjects(); }
  LiveObjectCounter(const LiveObjectCounter&) = delete;
  LiveObjectCounter& operator=(const LiveObjectCounter&) = delete;
};

}  // namespace kelvo::results
