#!/usr/bin/env bash
# Builds the walk fuzzer with clang's libFuzzer (plus AddressSanitizer and UBSan) and runs
# it for a while. Usage: scripts/fuzz.sh [SECONDS]   (default 30); KELVO_JOBS caps the
# parallel compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=build/fuzz
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
  -Isrc $(pkg-config --cflags libpq libdivsufsort))
# The Windows binding builds only into kelvo.dll, with the mingw-w64 compilers.
mapfile -t sources < <(find src -name '*.cpp' -not -path '*/win32/*' -not -path '*/windows/*' | sort)
# One object per source, compiled in parallel.
rm -f "$out"/obj/*.o
export out
printf '%s\n' "${sources[@]}" | xargs -P "${KELVO_JOBS:-$(nproc)}" -I{} sh -c '
  clang++ '"${flags[*]}"' -c "{}" -o "$out/obj/$(echo "{}" | tr / _).o"'
clang++ "${flags[@]}" -fsanitize=fuzzer fuzz/walk_fuzz.cpp "$out"/obj/*.o -o "$out/walk_fuzz" \
  -lsqlite3 -lpq -ldivsufsort -ldl -lpthread
mkdir -p "$out/corpus"
cp fuzz/corpus/* "$out/corpus/"
"$out/walk_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 "$out/corpus" 2>&1 | tail -n 3
