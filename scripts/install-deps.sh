#!/usr/bin/env bash
# Installs every Debian package the build and the main job need; with --tests also what the
# tests alone need (browsers, web servers, node packages: scripts/install-deps.d/). Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential dpkg-dev cmake ninja-build pkg-config git
  clang clang-format clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libmicrohttpd-dev nlohmann-json3-dev libcli11-dev libdivsufsort-dev
  attr curl time
)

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
