#!/usr/bin/env bash
# GET /healthz of a running `kelvo serve`: 200 while the upload directory takes a file and
# the database answers; 503 naming the upload directory once it cannot be written (here it
# is replaced by a plain file), and 200 again when it is back. The probe leaves nothing.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

start_server health
code=$(curl -sS -o ok.txt -w '%{http_code}' "${SERVER_URL}healthz")
expect "a healthy server answers 200" 200 "$code"
expect_contains "it says so" "the upload directory: writable" ok.txt
expect_contains "the database answers" "the server's database: answers" ok.txt
expect "the probe leaves no file" "" "$(ls -A "$SERVER_DATA/uploads")"

mv "$SERVER_DATA/uploads" "$SERVER_DATA/uploads.away"
printf 'not a directory\n' >"$SERVER_DATA/uploads"
code=$(curl -sS -o bad.txt -w '%{http_code}' "${SERVER_URL}healthz")
expect "a server that cannot write its uploads answers 503" 503 "$code"
expect_contains "naming the part" "the upload directory: cannot be written" bad.txt
curl -sS -o bad.json -H 'Accept: application/json' "${SERVER_URL}healthz"
expect "as JSON" false "$(json bad.json 'j.healthy')"

rm "$SERVER_DATA/uploads"
mv "$SERVER_DATA/uploads.away" "$SERVER_DATA/uploads"
code=$(curl -sS -o again.txt -w '%{http_code}' "${SERVER_URL}healthz")
expect "healthy again once it is back" 200 "$code"
finish
