#!/usr/bin/env bash
# The layering check: every `#include "..."` in a folder of src/, hosts/ or tools/ must name
# a header of the folder itself or of a folder whose target the folder's target may use:
# one it links (PUBLIC or PRIVATE, in the folder's CMakeLists.txt) or one that such a target
# passes on PUBLIC. The build writes these lists to BUILD_DIR/layers.txt when it is
# configured (cmake/kelvo.cmake); the CMakeLists files are the one place they are declared.
# Also fails on a source file that belongs to no declared folder, and on an include of a
# folder's header that is not there.
# Usage: scripts/check-layers.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
layers="$build/layers.txt"
if [ ! -f "$layers" ]; then
  echo "check-layers: $layers is missing: configure the build first" >&2
  exit 2
fi

files=$(mktemp)
includes=$(mktemp)
trap 'rm -f "$files" "$includes"' EXIT
# Tracked and new (not ignored) sources alike, so that a file not yet committed is checked.
git ls-files --cached --others --exclude-standard -- 'src/*.h' 'src/*.cpp' 'hosts/*.h' \
  'hosts/*.cpp' 'tools/*.h' 'tools/*.cpp' | sort -u >"$files"
# "path:line:text" for every quoted include.
xargs -r grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' <"$files" >"$includes" || true

awk -v layers="$layers" -v files="$files" '
  function owner(path,    best, f) {
    best = ""
    for (f in target) {
      if (index(path, f "/") == 1 && length(f) > length(best)) best = f
    }
    return best
  }
  # The folder whose headers an include names from an include root: the folder path itself
  # ("hosts/page/x.h") or the path below its first component ("platform/x.h" for
  # src/platform, "kelvo/x.h" for tools/kelvo).
  function named(inc,    best, f, short) {
    best = ""
    for (f in target) {
      short = f
      sub(/^[^\/]*\//, "", short)
      if (index(inc, f "/") == 1 && length(f) > length(best)) {
        best = f
        named_path = inc
      } else if (index(inc, short "/") == 1 && length(f) > length(best)) {
        best = f
        named_path = f substr(inc, length(short) + 1)
      }
    }
    return best
  }
  FILENAME == layers {
    target[$1] = $2
    for (i = 2; i <= NF; i++) allowed[$1, $i] = 1
    next
  }
  FILENAME == files {
    exists[$0] = 1
    if (owner($0) == "") {
      printf "%s: belongs to no folder with a target (see cmake/kelvo.cmake)\n", $0
      bad = 1
    }
    next
  }
  {
    split($0, parts, ":")
    path = parts[1]
    line = parts[2]
    inc = $0
    sub(/^[^"]*"/, "", inc)
    sub(/".*$/, "", inc)
    from = owner(path)
    if (from == "") next
    dir = path
    sub(/\/[^\/]*$/, "", dir)
    named_path = ""
    to = exists[dir "/" inc] ? owner(dir "/" inc) : named(inc)
    if (to == "") next
    # A header of a folder that is not there: a file moved away (sources that this machine
    # does not compile, such as the Windows binding, would not say so themselves).
    if (named_path != "" && !exists[named_path]) {
      printf "%s:%s: includes \"%s\", which is not in %s\n", path, line, inc, to
      bad = 1
      next
    }
    if (allowed[from, target[to]]) next
    printf "%s:%s: includes \"%s\" of %s (%s), which %s (%s) does not declare\n", path, line, inc,
           to, target[to], from, target[from]
    bad = 1
  }
  END { exit bad }
' "$layers" "$files" "$includes"
