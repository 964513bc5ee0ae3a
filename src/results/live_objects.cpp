/*
 * Holds the process-wide count, created at zero on first use.
 */
#include "results/live_objects.h"

namespace kelvo::results {

std::atomic<long>& LiveObjects() {
  static std::atomic<long> count{0};
  return count;
}

}  // namespace kelvo::results
