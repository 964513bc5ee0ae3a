// ConflictPolicy: what a file part does when its stored name already holds an entry. The
// automation interface always replaces, as pages expect; a host may choose otherwise
// through the Upload object's C++ members.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo::storage {

enum class ConflictPolicy : std::uint8_t {
  // The new file takes the name; the old one is credited to the quota and kept until the
  // upload ends, so that a rollback can put it back.
  kReplace,
  // The new file takes the next free name, "notes (1).txt", "notes (2).txt", ...: nothing is
  // replaced and nothing credited.
  kRename,
  // The part is refused; the entry at the name stays as it is.
  kRefuse,
};

// The policy a word names ("replace", "rename", "refuse"), or nullopt.
std::optional<ConflictPolicy> ConflictPolicyNamed(std::string_view word);

}  // namespace kelvo::storage
