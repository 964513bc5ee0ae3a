// NamePattern: the wildcards of the last component of a path, with the platform's rules.
// "*" matches any run of characters; "?" one character, or none in front of a dot or at the
// end; "*" before a dot stops short of the name's last dot; a dot before "*" or "?" (or at
// the end) also matches the end of a name; "*.*" matches every name, with or without a dot.
// Names compare as the host file system does: byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::fs {

class NamePattern {
 public:
  // `pattern`: the component as code-page bytes.
  explicit NamePattern(std::string_view pattern);

  // False when the pattern names exactly one name: itself.
  bool HasWildcards() const { return wildcards_; }
  // Linear in the name times the pattern; no backtracking.
  bool Matches(std::string_view name) const;

 private:
  enum class Kind : std::uint8_t { kChar, kStar, kQuestion, kStarToLastDot, kDotOrEnd };
  struct Token {
    Kind kind;
    char c;
  };
  std::string literal_;  // the whole pattern when it has no wildcards
  std::vector<Token> tokens_;
  bool wildcards_ = false;
};

}  // namespace kelvo::fs
