#!/usr/bin/env bash
# Debian's chromium driven by Playwright against kelvo serve, at 1280 and 390 px, with and
# without script: several files from one input, a drop, Cancel, a refused file named with
# its reason, the whole request's size checked, no sideways scrolling, Post/Redirect/Get,
# the dark scheme, the operator's delete; the stored bytes compared with the originals.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
if [ ! -d "$E2E_DIR/node_modules/playwright-core" ]; then
  echo "playwright-core is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
start_server small --max-body 100000
small_url=$SERVER_URL
start_server filtered --ext txt
filtered_url=$SERVER_URL
printf 'operator secret\n' >"$SCRATCH/operator-password"
start_server admin --admin-password-file "$SCRATCH/operator-password"
admin_url=$SERVER_URL
admin_uploads=$SERVER_DATA/uploads
start_server chromium --open-settings
node "$E2E_DIR/lib/browser_upload.mjs" "$SERVER_URL" "$SERVER_DATA/uploads" "$SCRATCH" "$small_url" \
  "$filtered_url" "$admin_url" "$admin_uploads" || fail "the browser run reported failures"
finish
