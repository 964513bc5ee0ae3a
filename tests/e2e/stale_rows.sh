#!/usr/bin/env bash
# The rows of uploads that never ended: a server killed with `kill -9` while an upload is
# stored in the database leaves its row pending. The next start takes away the pending rows
# older than --stale-after and leaves a young pending row (another server's live upload)
# and every finished row alone; neither kind of pending row is listed or served meanwhile.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing: run scripts/install-deps.sh --tests" >&2; exit 1; }
cd "$SCRATCH"

start_server stale --open-settings
db=$SERVER_DATA/kelvo.db
printf 'kept\n' >kept.txt
curl -sS -o kept.json -H 'Accept: application/json' -F file1=@kept.txt "${SERVER_URL}upload?store=db"
kept=$(json kept.json 'j.BLOBSQL.match(/id = (\d+)/)[1]')
{ kill -9 "$SERVER_PID" && wait "$SERVER_PID"; } 2>/dev/null || true

# What a killed upload leaves, an hour and a half old; a live one's, just made; and the
# finished row made an hour and a half ago as well.
sqlite3 "$db" "INSERT INTO uploads (created, data, pending) VALUES (datetime('now', '-5400 seconds'), x'6b696c6c6564', 1)"
old=$(sqlite3 "$db" "SELECT max(id) FROM uploads")
sqlite3 "$db" "INSERT INTO uploads (data, pending) VALUES (x'6c697665', 1)"
young=$(sqlite3 "$db" "SELECT max(id) FROM uploads")
sqlite3 "$db" "UPDATE uploads SET created = datetime('now', '-5400 seconds') WHERE id = $kept"

start_server stale --open-settings --stale-after 3600
expect_contains "the start says what it took away" "took away 1 database row(s) of uploads that never ended" "$SERVER_DATA/stderr"
expect "the killed upload's row is gone" 0 "$(sqlite3 "$db" "SELECT count(*) FROM uploads WHERE id = $old")"
expect "a live upload's row stays" 1 "$(sqlite3 "$db" "SELECT count(*) FROM uploads WHERE id = $young")"
expect "a finished row stays" 1 "$(sqlite3 "$db" "SELECT count(*) FROM uploads WHERE id = $kept")"
code=$(curl -sS -o young.bin -w '%{http_code}' "${SERVER_URL}files/db/$young")
expect "a pending row is not served" 404 "$code"
curl -sS -o kept.bin "${SERVER_URL}files/db/$kept"
expect_same_bytes "the finished row is served" kept.txt kept.bin
finish
