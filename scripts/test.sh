#!/usr/bin/env bash
# Installs what is missing, builds the optimised and the sanitizer flavours, starts the
# services the tests need, and runs every test in both builds, then the real-client tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh --tests

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Services: each script here starts one and prints the environment its tests need.
cleanup=()
trap 'for c in "${cleanup[@]}"; do eval "$c" || true; done' EXIT
for svc in scripts/services.d/*.sh; do
  [ -e "$svc" ] || continue
  eval "$(bash "$svc" start)"
  cleanup+=("bash $svc stop")
done

# The PostgreSQL rows skip where no server is given; here one is, and they must run.
export KELVO_REQUIRE_PG=1

failed=0
passed=0
for flavour in release asan; do
  bash scripts/build.sh "$flavour"
  echo "== tests: $flavour"
  if (cd "build/$flavour" && ctest --output-on-failure -j "${KELVO_JOBS:-$(nproc)}"); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done

# clang-format and clang-tidy over the sources, on the optimised build's compile commands.
echo "== lint"
if bash scripts/lint.sh build/release; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: lint"; fi

# A short run of each fuzz target (libFuzzer, with ASan and UBSan): 30 s each.
echo "== fuzz"
if bash scripts/fuzz.sh "${KELVO_FUZZ_SECONDS:-30}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: fuzz"; fi

# Real clients against the optimised build.
export KELVO="$root/build/release/kelvo"
# The real-client tests create their objects through a registry of their own.
export KELVO_REGISTRY="${KELVO_REGISTRY:-$(mktemp -d)/registry.json}"
for t in tests/e2e/*.sh; do
  [ -e "$t" ] || continue
  echo "== e2e: $t"
  if bash "$t"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $t"; fi
done

echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
