#!/usr/bin/env bash
# Configures and builds one flavour: release (optimised) or asan (AddressSanitizer and
# UndefinedBehaviorSanitizer), or kelvo.dll for 64-bit or 32-bit Windows (mingw64, mingw32:
# the host's release `kelvo` is built first, for the interface definition).
# Usage: scripts/build.sh release|asan|mingw64|mingw32 [TARGET...]   (KELVO_JOBS=N: N jobs;
# KELVO_TESTS=OFF and KELVO_BENCH=OFF leave the tests and the benchmarks out of a release,
# as the main job does, which then needs neither GoogleTest nor the benchmark library)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
case "$flavour" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release "-DKELVO_TESTS=${KELVO_TESTS:-ON}" "-DKELVO_BENCH=${KELVO_BENCH:-ON}") ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_SANITIZE=ON -DKELVO_BENCH=OFF) ;;
  mingw64 | mingw32)
    bash "$0" release kelvo_tool
    flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/$flavour.cmake"
      "-DKELVO_HOST_KELVO=$PWD/build/release/kelvo")
    ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${flags[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "build/$flavour" -j "${KELVO_JOBS:-$(nproc)}" "${targets[@]}"
