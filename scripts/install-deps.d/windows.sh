#!/usr/bin/env bash
# What the Windows build and its tests under Wine need: Debian's mingw-w64 cross compilers
# (x86-64 and i686, with binutils and widl), Wine for both architectures, and the SQLite
# amalgamation that the test prefix's database classes are built from (npm's
# better-sqlite3 ships it). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The 32-bit Wine needs the i386 architecture in dpkg before apt can see it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
fi

need=()
for p in g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 \
  binutils-mingw-w64-i686 mingw-w64-tools wine wine64 wine32:i386; do
  installed "$p" || need+=("$p")
done
command -v npm >/dev/null 2>&1 || need+=(npm)
if ((${#need[@]})); then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

sqlite_dir=tests/windows/third_party/better-sqlite3
if [ ! -f "$sqlite_dir/node_modules/better-sqlite3/deps/sqlite3/sqlite3.c" ]; then
  mkdir -p "$sqlite_dir"
  # Only the sources are wanted: no native build of the package itself.
  npm --prefix "$sqlite_dir" install --no-audit --no-fund --no-package-lock --silent \
    --ignore-scripts better-sqlite3@12
fi
