/*
 * Turns a part's outcome into the fixed word that hosts pass on unchanged, through one switch that
 * keeps no state. The views point at string literals, so they stay valid for the life of the
 * program.
 */
#include "component/part_outcome.h"

namespace kelvo::component {

std::string_view OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kField:
      return "field";
    case Outcome::kStored:
      return "stored";
    case Outcome::kRenamed:
      return "renamed";
    case Outcome::kRefusedExtension:
      return "refused_extension";
    case Outcome::kRefusedName:
      return "refused_name";
    case Outcome::kRefusedQuota:
      return "refused_quota";
    case Outcome::kRefusedExists:
      return "refused_exists";
    case Outcome::kPassedOver:
      return "passed_over";
    case Outcome::kRepeatedField:
      return "repeated_field";
    case Outcome::kStoreFailed:
      return "store_failed";
    case Outcome::kTakenBack:
      return "taken_back";
    case Outcome::kNotReached:
      return "not_reached";
    case Outcome::kCutOff:
      return "cut_off";
  }
  // Reached only by a value outside the enumeration, which a cast can make; it then reads like
  // kNotReached.
  return "not_reached";
}

}  // namespace kelvo::component
