#!/usr/bin/env bash
# Debian's chromium driven by Playwright against kelvo serve: the upload page filled in and
# sent with script (progress bar, result shown on the page) and as a plain form without
# script; the result read from the page and the stored bytes compared with the originals;
# a body over the server's limit, with script (refused before sending) and without (413).
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
if [ ! -d "$E2E_DIR/node_modules/playwright-core" ]; then
  echo "playwright-core is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
start_server small --max-body 100000
small_url=$SERVER_URL
start_server chromium
node "$E2E_DIR/lib/browser_upload.mjs" "$SERVER_URL" "$SERVER_DATA/uploads" "$SCRATCH" "$small_url" ||
  fail "the browser run reported failures"
finish
