#!/usr/bin/env bash
# kelvo serve under the two connection floods, each from ten loopback addresses
# (127.0.0.2 to .11): 300 connections that trickle header lines, and 300 that declare a
# 100 MB body and send it at 1,100 bytes a second (above the minimum rate). Each flood
# opens a new connection for every one the server closes. Throughout, a normal client on
# 127.0.0.1 is answered, each page and each upload within a second (curl's --max-time:
# the bound of the wait, not a measured figure).
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

cd "$SCRATCH"
printf 'a small file\n' >small.txt
seconds=15

# probe NAME: the normal client, every quarter of a second while the flood runs.
probe() {
  local name=$1 end=$((SECONDS + seconds - 2)) tries=0 missed=0 code
  sleep 2 # the flood is in place
  while [ "$SECONDS" -lt "$end" ] && [ "$tries" -lt 200 ]; do
    tries=$((tries + 1))
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 --interface 127.0.0.1 \
      "${SERVER_URL}" || true)
    [ "$code" = 200 ] || { missed=$((missed + 1)); echo "$name: page answered '$code'" >&2; }
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 --interface 127.0.0.1 \
      -H 'Accept: application/json' -F "f=@small.txt;filename=$name-$tries.txt" \
      "${SERVER_URL}upload" || true)
    [ "$code" = 200 ] || { missed=$((missed + 1)); echo "$name: upload answered '$code'" >&2; }
    sleep 0.25
  done
  expect "$name: the normal client was answered within a second every time" 0 "$missed"
  [ "$tries" -gt 5 ] || fail "$name: only $tries probes"
}

for kind in header body; do
  start_server "$kind"
  port=${SERVER_URL#http://127.0.0.1:}
  port=${port%/}
  node "$E2E_DIR/lib/flood.mjs" "$port" "$kind" 300 2 10 "$seconds" >"flood-$kind.out" &
  flood=$!
  probe "$kind flood"
  wait "$flood" || fail "$kind flood: the flood tool failed"
  echo "$kind flood: $(cat "flood-$kind.out")"
  grep -q "closed: " "$SERVER_DATA/stderr" ||
    fail "$kind flood: the server closed no flood connection"
  stop_server "$SERVER_PID" || fail "$kind flood: the server did not stop cleanly"
done
finish
