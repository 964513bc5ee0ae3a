#!/usr/bin/env bash
# Node's built-in fetch with FormData against kelvo serve: the JSON report and the result
# page, and the stored bytes equal the originals.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
start_server fetch --open-settings
node "$E2E_DIR/lib/fetch_upload.mjs" "$SERVER_URL" "$SERVER_DATA/uploads" || fail "the fetch client reported failures"
finish
