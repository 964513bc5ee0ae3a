#!/usr/bin/env bash
# Installs and builds what bench/compare.sh and bench/server_load.sh run beside kelvo:
# Debian's php-cli, golang-go, nodejs/npm, wrk, time and gcc; busboy and formidable, and
# for bench/resumable.sh @tus/server, @tus/file-store and tus-js-client, from npm
# (bench/peers/node/node_modules); the Go peers and the bare receive-and-write server
# (bench/peers/build/). Idempotent; not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/peers"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

need=()
command -v php >/dev/null 2>&1 || need+=(php-cli)
command -v go >/dev/null 2>&1 || need+=(golang-go)
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
command -v wrk >/dev/null 2>&1 || need+=(wrk)
command -v curl >/dev/null 2>&1 || need+=(curl)
command -v gcc >/dev/null 2>&1 || need+=(gcc libc6-dev)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

missing_npm=0
for module in busboy formidable @tus/server @tus/file-store tus-js-client; do
  [ -d "node/node_modules/$module" ] || missing_npm=1
done
if [ "$missing_npm" -eq 1 ]; then
  npm --prefix node install --no-audit --no-fund --no-package-lock --silent
fi

mkdir -p build
# Standard library only: nothing to fetch.
(cd go && GOPROXY=off GOFLAGS=-trimpath go build -o ../build/ ./...)
gcc -O2 -Wall -Wextra -Werror -pthread -o build/bare_server bare/bare_server.c
echo "peers ready in $(pwd)/build and $(pwd)/node/node_modules"
