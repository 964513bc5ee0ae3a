#!/usr/bin/env bash
# The interface compiler that the server tests run on the component's interface
# definition (mingw-w64-tools carries i686-w64-mingw32-widl). Idempotent.
set -euo pipefail
command -v i686-w64-mingw32-widl >/dev/null 2>&1 && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends mingw-w64-tools
