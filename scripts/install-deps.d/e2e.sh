#!/usr/bin/env bash
# What the real-client tests (tests/e2e/) need: Debian's chromium, lighttpd and strace (the
# write path's system calls), Node.js, and the npm packages of tests/e2e/package.json in
# tests/e2e/node_modules: playwright-core, and the OpenAPI validator
# (@apidevtools/swagger-parser) and JSON Schema validator (ajv) that check the API's document
# and its answers, and tus-js-client, the reference client of the resumable uploads.
# Playwright drives the Debian chromium found on PATH; it downloads no browser of its own.
# Idempotent.
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

need=()
command -v chromium >/dev/null 2>&1 || need+=(chromium)
command -v lighttpd >/dev/null 2>&1 || need+=(lighttpd)
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
command -v curl >/dev/null 2>&1 || need+=(curl)
command -v strace >/dev/null 2>&1 || need+=(strace)
if ((${#need[@]})); then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" fonts-dejavu-core
fi

# lighttpd is started by the tests on a loopback port of their own; the packaged
# service stays off so that it does not hold port 80.
if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled lighttpd >/dev/null 2>&1; then
  $SUDO systemctl disable --now lighttpd >/dev/null 2>&1 || true
fi

missing_npm=0
for module in playwright-core @apidevtools/swagger-parser ajv tus-js-client; do
  [ -d "tests/e2e/node_modules/$module" ] || missing_npm=1
done
if [ "$missing_npm" -eq 1 ]; then
  # No browser download: the tests launch the system chromium.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm --prefix tests/e2e install --no-audit --no-fund --no-package-lock --silent
fi
