#!/usr/bin/env bash
# kelvo serve as an operator meets it: the address it prints, a clear message on a busy
# port, loopback by default, where the files go when no --data is given, and SIGTERM / SIGINT stopping it after the upload in flight
# has been answered.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

start_server first
port=${SERVER_URL#http://127.0.0.1:}
port=${port%/}
expect "the address" "http://127.0.0.1:$port/" "$SERVER_URL"
rc=0
"$KELVO" serve --listen "127.0.0.1:$port" --data "$SCRATCH/second" >"$SCRATCH/busy.out" 2>"$SCRATCH/busy.err" || rc=$?
expect "a busy port fails" 1 "$rc"
expect_contains "with a clear message" "127.0.0.1:$port: the port is already in use" "$SCRATCH/busy.err"
expect "the default listens on loopback only" "127.0.0.1:8080" \
  "$("$KELVO" serve --help | sed -n 's/.*(default \(127\.0\.0\.1:8080\).*/\1/p')"

# Without --data it says where it keeps the files and how to change that.
mkdir -p "$SCRATCH/nodata"
(cd "$SCRATCH/nodata" && exec "$KELVO" serve --listen 127.0.0.1:0 >out 2>err) &
nodata_pid=$!
STARTED_PIDS+=("$nodata_pid")
for i in $(seq 1 100); do
  grep -q 'no --data given' "$SCRATCH/nodata/out" 2>/dev/null && break
  sleep 0.1
done
expect_contains "without --data: where the files are kept" "kept in $SCRATCH/nodata/var/uploads" "$SCRATCH/nodata/out"
expect_contains "without --data: how to change it" "--data DIR keeps them in DIR" "$SCRATCH/nodata/out"
stop_server "$nodata_pid" || true
expect_missing "with --data: no such line" "no --data given" "$SCRATCH/first/stdout"

# An upload in flight when the signal comes is finished and answered.
cd "$SCRATCH"
head -c 600000 /dev/urandom >slow.bin
for sig in TERM INT; do
  start_server "signal-$sig"
  curl -sS -o "slow-$sig.json" -w '%{http_code}' --limit-rate 300k -H 'Accept: application/json' \
    -F file=@slow.bin "${SERVER_URL}upload" >"slow-$sig.code" &
  client=$!
  sleep 0.7
  kill -"$sig" "$SERVER_PID"
  wait "$client" || fail "SIG$sig: the client in flight failed"
  rc=0
  wait "$SERVER_PID" || rc=$?
  expect "SIG$sig: the server exits cleanly" 0 "$rc"
  expect "SIG$sig: the upload in flight is answered" 200 "$(cat "slow-$sig.code")"
  expect "SIG$sig: and stored" 1 "$(json "slow-$sig.json" 'j.steps[j.steps.length - 1].result')"
  expect_same_bytes "SIG$sig: all of it" slow.bin "$SERVER_DATA/uploads/slow.bin"
  expect_contains "SIG$sig: says it stopped" "kelvo serve: stopped" "$SERVER_DATA/stderr"
  if curl -s -o /dev/null "$SERVER_URL"; then fail "SIG$sig: still answering after the stop"; fi
done
finish
