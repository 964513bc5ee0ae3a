#!/usr/bin/env bash
# Installs the Debian (12, bookworm) packages the main job needs to build and run `kelvo`;
# with --tests also what the tests alone need: GoogleTest, the benchmark library, clang and
# its tools, a PostgreSQL server, sqlite3, and what scripts/install-deps.d/ adds (browsers,
# web servers, node packages). Idempotent.
set -euo pipefail

# The main job: the compiler, CMake, and the libraries the command links (libssl-dev for
# libcrypto, the checksums of resumable uploads).
PACKAGES=(
  build-essential dpkg-dev cmake ninja-build pkg-config
  libsqlite3-dev libpq-dev libssl-dev
  libmicrohttpd-dev nlohmann-json3-dev libcli11-dev libdivsufsort-dev
)
# The tests, benchmarks, lint and fuzzing.
TEST_PACKAGES=(
  git clang clang-format clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 postgresql
  attr curl time
)
if [ "${1:-}" = "--tests" ]; then
  PACKAGES+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--tests" ]; then
  for extra in "$(dirname "$0")"/install-deps.d/*.sh; do
    [ -e "$extra" ] && bash "$extra"
  done
fi
exit 0
