#!/usr/bin/env bash
# Debian's chromium driven by Playwright against kelvo serve, at 1280 and 390 px, with and
# without script: each file in a request of its own, a refused file marked before sending
# and never sent, a failed file retried, Cancel, a folder, a paste, a drop, thumbnails,
# copy-link, Post/Redirect/Get, /settings only with --open-settings, the operator's delete
# with its confirmation, the narrow layout checked with element boxes, the dark scheme, and
# the same name twice under each conflict policy.
# Screenshots go to $KELVO_SCREENSHOTS (default: a folder of the scratch directory).
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
if [ ! -d "$E2E_DIR/node_modules/playwright-core" ]; then
  echo "playwright-core is missing: run scripts/install-deps.sh --tests" >&2
  exit 1
fi
start_server small --max-body 100000
small_url=$SERVER_URL
start_server filtered --ext txt,png
filtered_url=$SERVER_URL
filtered_uploads=$SERVER_DATA/uploads
printf 'operator secret\n' >"$SCRATCH/operator-password"
start_server admin --admin-password-file "$SCRATCH/operator-password"
admin_url=$SERVER_URL
admin_uploads=$SERVER_DATA/uploads
# Each conflict policy, where this build has them.
conflict_servers=""
"$KELVO" serve --help >"$SCRATCH/serve-help.txt"
if grep -q -- '--on-conflict' "$SCRATCH/serve-help.txt"; then
  for policy in rename refuse replace; do
    start_server "conflict-$policy" --on-conflict "$policy"
    conflict_servers+="$policy|$SERVER_URL|$SERVER_DATA/uploads "
  done
fi
export KELVO_CONFLICT_SERVERS=$conflict_servers
start_server quota --quota 1000
export KELVO_QUOTA_SERVER=$SERVER_URL
start_server chromium --open-settings
node "$E2E_DIR/lib/browser_upload.mjs" "$SERVER_URL" "$SERVER_DATA/uploads" "$SCRATCH" "$small_url" \
  "$filtered_url" "$admin_url" "$admin_uploads" "$filtered_uploads" "${KELVO_SCREENSHOTS:-$SCRATCH/screenshots}" ||
  fail "the browser run reported failures"
finish
