#!/usr/bin/env bash
# The layering check, then clang-format and clang-tidy over the project's sources; any
# finding fails. Usage: scripts/lint.sh [BUILD_DIR]   (BUILD_DIR holds compile_commands.json
# and layers.txt; default build/release). KELVO_JOBS caps the parallel clang-tidy runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${KELVO_JOBS:-$(nproc)}
echo "== layers"
bash scripts/check-layers.sh "$build"
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'hosts/*.cpp' 'hosts/*.h' 'tools/*.cpp' \
  'tools/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp')
echo "== clang-format (${#sources[@]} files)"
clang-format --dry-run --Werror "${sources[@]}"
# The Windows binding builds only with the mingw-w64 compilers (their -Werror checks it);
# this clang-tidy reads the host's compile commands, which do not have those files.
mapfile -t units < <(git ls-files 'src/*.cpp' 'hosts/*.cpp' 'tools/*.cpp' | grep -Ev '/(win32|windows)/')
echo "== clang-tidy (${#units[@]} files)"
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
