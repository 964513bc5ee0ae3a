#!/usr/bin/env bash
# Debian's chromium driven by Playwright against kelvo serve sending large files piece by
# piece: a 100 MB file with the network taken offline at about half and back (stored whole
# and once, its row "paused, resuming" and never a failure), and a file sent to about 30 %,
# the page reloaded and the file chosen again (it resumes past 0 and is stored once); and
# under a quota for one of two files, the second refused in words before its bytes travel;
# a cancel and its retry; the database store alone; the page's open settings; one unfinished
# upload per address (the second file at once fails in words, and Retry stores it).
# Screenshots go to $KELVO_SCREENSHOTS (default: a folder of the scratch directory).
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
if [ ! -d "$E2E_DIR/node_modules/playwright-core" ]; then
  echo "playwright-core is missing: run scripts/install-deps.sh --tests" >&2
  exit 1
fi
# Files over 1 MiB go piece by piece; a piece (4 MiB) is well under the body limit.
start_server quota --resumable-threshold 1048576 --quota 30000000
quota_url=$SERVER_URL
quota_uploads=$SERVER_DATA/uploads
start_server database --resumable-threshold 1048576 --store db
export KELVO_DB_SERVER="$SERVER_URL|$SERVER_DATA/uploads"
start_server open --resumable-threshold 1048576 --open-settings
export KELVO_OPEN_SERVER="$SERVER_URL|$SERVER_DATA/uploads"
start_server one --resumable-threshold 1048576 --resumable-per-address 1
export KELVO_ONE_SERVER="$SERVER_URL|$SERVER_DATA/uploads"
start_server resumable --resumable-threshold 1048576
node "$E2E_DIR/lib/browser_resumable.mjs" "$SERVER_URL" "$SERVER_DATA/uploads" "$SCRATCH" \
  "${KELVO_SCREENSHOTS:-$SCRATCH/screenshots}" "$quota_url" "$quota_uploads" || fail "the browser run reported failures"
finish
