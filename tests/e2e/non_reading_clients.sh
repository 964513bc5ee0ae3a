#!/usr/bin/env bash
# 40 clients that post an upload whose answer is as large as its body (a 6 MB form field,
# which the JSON answer shows) and never read the answer: the answers count against the
# body budget while unsent and each client is closed once it has not read for
# --send-timeout, so the server's peak memory stays within the body budget plus a fixed
# margin, and a normal client is still served. The peak is the kernel's high-water mark
# of the server's resident memory (/proc/PID/status VmHWM), over its resident memory
# after a first upload.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

cd "$SCRATCH"
threads=2
max_body=8000000
budget_mb=$((threads * max_body / 1000000))
# The memory beyond the budget that the server may use: the page runs of the workers
# (a body, its field as text, the answer being made), one body past the budget, the
# connections' buffers.
margin_mb=160

start_server silent --threads "$threads" --max-body "$max_body" --send-timeout 1 \
  --connections-per-address 64
port=${SERVER_URL#http://127.0.0.1:}
port=${port%/}
printf 'warm-up\n' >warm.txt
curl -sS -o /dev/null -H 'Accept: application/json' -F f=@warm.txt "${SERVER_URL}upload"
kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$SERVER_PID/status"; }
base=$(kib VmRSS)

node "$E2E_DIR/lib/silent_clients.mjs" "$port" "${CLIENTS:-40}" 6000000 40 >silent.out &
clients=$!
# Until every one of the 40 has had its answer and been closed for not reading it
# (bounded by the clients' 40 s).
for i in $(seq 1 400); do
  [ "$(grep -c 'did not read the answer' "$SERVER_DATA/stderr" || true)" -ge 40 ] && break
  kill -0 "$clients" 2>/dev/null || break
  sleep 0.1
done
peak=$(kib VmHWM)
[ -z "${KEEP_LOG:-}" ] || cp "$SERVER_DATA/stderr" "$KEEP_LOG"
expect "every silent client was closed" 40 "$(grep -c 'did not read the answer' "$SERVER_DATA/stderr" || true)"
code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Accept: application/json' -F f=@warm.txt \
  "${SERVER_URL}upload")
expect "a normal client is served" 200 "$code"
kill "$clients" 2>/dev/null || true
wait "$clients" 2>/dev/null || true
grown_mb=$(((peak - base) / 1024))
echo "non_reading_clients: resident at start $((base / 1024)) MiB, peak $((peak / 1024)) MiB" \
  "(grew ${grown_mb} MiB; budget ${budget_mb} MB + margin ${margin_mb} MiB)"
[ "$grown_mb" -le $((budget_mb + margin_mb)) ] ||
  fail "the peak grew ${grown_mb} MiB, past the budget and the margin"
stop_server "$SERVER_PID" || fail "the server did not stop cleanly"
finish
