#!/usr/bin/env bash
# The JSON API under /api against kelvo serve and kelvo cgi: its OpenAPI document checked by
# an OpenAPI validator, and every answer (uploads part by part, UTF-8 and windows-1252 names,
# the paged list, downloads, the operator's delete with and without the password and from
# another site, refusals) checked against the document's schemas by a JSON Schema validator.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
for module in @apidevtools/swagger-parser ajv; do
  if [ ! -d "$E2E_DIR/node_modules/$module" ]; then
    echo "$module is missing: run scripts/install-deps.sh --tests" >&2
    exit 1
  fi
done
printf 'operator secret\n' >"$SCRATCH/operator-password"
start_server api --ext txt,pdf,bin --max-body 200000 --admin-password-file "$SCRATCH/operator-password"
node "$E2E_DIR/lib/api_check.mjs" "$SERVER_URL" "$SERVER_DATA/uploads" "operator secret" ||
  fail "the API check reported failures"
start_server no-operator --ext txt,pdf,bin --max-body 200000
node "$E2E_DIR/lib/api_check.mjs" "$SERVER_URL" "$SERVER_DATA/uploads" "" ||
  fail "the API check without an operator reported failures"
finish
