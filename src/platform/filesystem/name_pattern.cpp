/*
 * Compiles a wildcard pattern into tokens once, then matches names by following all possible token
 * positions at the same time. State i means the first i tokens are satisfied, so a name matches
 * when state m, past the last token, is set at its end. A pattern without wildcards yields no
 * tokens and is compared whole.
 */
#include "platform/filesystem/name_pattern.h"

#include <algorithm>

namespace kelvo::fs {

NamePattern::NamePattern(std::string_view pattern) {
  wildcards_ = pattern.find_first_of("*?") != std::string_view::npos;
  if (!wildcards_) {
    literal_ = pattern;
    return;
  }
  if (pattern == "*.*") {
    tokens_.push_back({Kind::kStar, 0});
    return;
  }
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c == '?') {
      tokens_.push_back({Kind::kQuestion, 0});
    } else if (c == '*') {
      // For "*.txt" and the name "a.b.txt", this star may take "a.b" but not the dot at index 3,
      // which is left for the next token.
      tokens_.push_back({next == '.' ? Kind::kStarToLastDot : Kind::kStar, 0});
    } else if (c == '.' && (next == '*' || next == '?' || next == '\0')) {
      tokens_.push_back({Kind::kDotOrEnd, 0});
    } else {
      tokens_.push_back({Kind::kChar, c});
    }
  }
}

bool NamePattern::Matches(std::string_view name) const {
  if (!wildcards_) {
    return name == literal_;
  }

  const size_t m = tokens_.size();
  const size_t last_dot = name.rfind('.');
  std::vector<char> current(m + 1, 0);
  std::vector<char> next(m + 1, 0);

  // Adds the states reachable without consuming a character; `at` is the position in the
  // name (name.size() at its end).
  auto close = [&](std::vector<char>& states, size_t at) {
    const bool at_end = at == name.size();
    const bool at_dot = !at_end && name[at] == '.';
    for (size_t i = 0; i < m; ++i) {
      if (!states[i]) {
        continue;
      }
      switch (tokens_[i].kind) {
        case Kind::kStar:
        case Kind::kStarToLastDot:
          states[i + 1] = 1;
          break;
        case Kind::kQuestion:
          if (at_end || at_dot) {
            states[i + 1] = 1;
          }
          break;
        case Kind::kDotOrEnd:
          if (at_end) {
            states[i + 1] = 1;
          }
          break;
        case Kind::kChar:
          break;
      }
    }
  };

  current[0] = 1;
  close(current, 0);
  for (size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < m; ++i) {
      if (!current[i]) {
        continue;
      }
      const Token& t = tokens_[i];
      // m + 1 lies past every valid state and means the token cannot take this character.
      size_t to = m + 1;
      switch (t.kind) {
        case Kind::kChar:
          if (c == t.c) {
            to = i + 1;
          }
          break;
        case Kind::kStar:
          to = i;
          break;
        case Kind::kStarToLastDot:
          if (at != last_dot) {
            to = i;
          }
          break;
        case Kind::kQuestion:
          if (c != '.') {
            to = i + 1;
          }
          break;
        case Kind::kDotOrEnd:
          if (c == '.') {
            to = i + 1;
          }
          break;
      }
      if (to <= m) {
        next[to] = 1;
        any = true;
      }
    }
    if (!any) {
      return false;
    }
    // The character is consumed, so the free moves are judged at the following position, which may
    // be the end.
    close(next, at + 1);
    current.swap(next);
  }
  return current[m] != 0;
}

}  // namespace kelvo::fs
