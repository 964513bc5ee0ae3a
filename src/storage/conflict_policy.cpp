/*
 * Matches a policy word exactly, case included: "Replace" or an empty word gives nullopt, not a
 * default policy.
 */
#include "storage/conflict_policy.h"

namespace kelvo::storage {

std::optional<ConflictPolicy> ConflictPolicyNamed(std::string_view word) {
  if (word == "replace") {
    return ConflictPolicy::kReplace;
  }
  if (word == "rename") {
    return ConflictPolicy::kRename;
  }
  if (word == "refuse") {
    return ConflictPolicy::kRefuse;
  }
  return std::nullopt;
}

}  // namespace kelvo::storage
