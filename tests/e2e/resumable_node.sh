#!/usr/bin/env bash
# Resumable uploads (tus 1.0 under /api/resumable/) with tus-js-client in Node:
# - a 200 MB file through a proxy that cuts the connection at five random offsets; the
#   client resumes by itself, and once is killed and started again from the upload URL it
#   stored; after each cut the server holds exactly the bytes it received; the file is
#   stored whole (sha256), once, and no working file is left;
# - the server stopped (SIGTERM) and killed (SIGKILL) in the middle of an upload and started
#   again on the same data directory and port: the upload resumes and completes;
# - an unfinished upload past --resumable-expiry: answered 404/410, its working file gone,
#   and the quota it reserved free for an upload that needed it;
# - Upload-Checksum with raw requests: a mismatch is 460 and the offset stays, the right
#   digest is taken (tus-js-client sends none); the first piece in the creation request;
#   DELETE takes the upload and its working file away;
# - a name the operator's extension list refuses, and a name of the server's working files:
#   refused at creation, in words, before any byte of the file; a path in a name is dropped;
# - a PATCH slower than --min-body-rate is ended by the server, the bytes it delivered kept,
#   and the upload goes on from there;
# - the database store (--store db, --store both): the finished file in one row, whole, and
#   in BLOB-only mode nothing left in the upload directory;
# - 32 uploads at once under a quota: each stored whole or refused at creation with 413,
#   the stored ones no more than the quota, no working file left.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
lib=$E2E_DIR/lib
cd "$SCRATCH"

# resumable NAME COMMAND [options...]: a run of the Node side against the last started server.
resumable() {
  local what=$1
  shift
  timeout 600 node "$lib/resumable_node.mjs" "$@" --server "$SERVER_URL" --uploads "$SERVER_DATA/uploads" ||
    fail "$what: the Node side reported failures"
}

working_files() { find "$1" -maxdepth 1 -name '~kelvo-*' -printf '%f\n' | sort; }

# check_stored_once WHAT UPLOAD_DIR NAME SOURCE
check_stored_once() {
  expect "$1: the one stored file" "$3" "$(find "$2" -maxdepth 1 -type f ! -name '~kelvo-*' -printf '%f\n' | paste -sd' ')"
  expect "$1: no working file left" "" "$(working_files "$2")"
  [ -f "$2/$3" ] && expect "$1: whole (sha256)" "$(sha256sum <"$4")" "$(sha256sum <"$2/$3")"
}

head -c 200000000 /dev/urandom >big.bin

echo "== cut at five random offsets, the client killed once"
start_server cuts
mkdir work-cuts
timeout 600 node "$lib/resumable_node.mjs" cuts --server "$SERVER_URL" --file "$SCRATCH/big.bin" \
  --uploads "$SERVER_DATA/uploads" --work "$SCRATCH/work-cuts" || fail "cuts: the Node side reported failures"
check_stored_once cuts "$SERVER_DATA/uploads" big.bin big.bin
stop_server "$SERVER_PID" || fail "cuts: the server did not stop cleanly"
rm -rf "$SERVER_DATA"

echo "== the server stopped and killed in the middle"
port=$(free_port)
start_server restart --listen "127.0.0.1:$port"
# A slow link, so that the upload is still running when the server goes.
: >proxy.out
node "$lib/cutting_proxy.mjs" --target "$port" --rate 25000000 >proxy.out 2>proxy.err &
proxy_pid=$!
STARTED_PIDS+=("$proxy_pid")
proxy_port=""
for _ in $(seq 1 100); do
  proxy_port=$(sed -n 's/^listening //p' proxy.out)
  [ -n "$proxy_port" ] && break
  sleep 0.1
done
[ -n "$proxy_port" ] || { cat proxy.err >&2; exit 1; }
timeout 600 node "$lib/resumable_node.mjs" client --endpoint "http://127.0.0.1:$proxy_port/api/resumable/" \
  --file "$SCRATCH/big.bin" --store "$SCRATCH/restart-store.json" --chunk-size 8388608 >client.out &
client=$!
accepted() { sed -n 's/.*"event":"chunk","accepted":\([0-9]*\).*/\1/p' client.out | tail -1; }
# wait_for_bytes N: until the server has taken at least N bytes of the upload (bounded).
wait_for_bytes() {
  local _
  for _ in $(seq 1 1200); do
    [ "$(accepted)" -ge "$1" ] 2>/dev/null && return 0
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
for signal in TERM KILL; do
  want=50000000
  [ "$signal" = KILL ] && want=120000000
  wait_for_bytes "$want" || fail "restart: the upload did not reach $want bytes before SIG$signal"
  before=$(accepted)
  kill "-$signal" "$SERVER_PID"
  rc=0
  wait "$SERVER_PID" 2>/dev/null || rc=$?
  [ "$signal" = TERM ] && expect "restart: SIGTERM ends the server cleanly" 0 "$rc"
  [ "$before" -lt 200000000 ] || fail "restart: the upload was over before SIGTERM"
  echo "SIG$signal at $before bytes"
  start_server restart --listen "127.0.0.1:$port"
done
rc=0
wait "$client" || rc=$?
expect "restart: the client finished" 0 "$rc"
expect_contains "restart: the upload completed" '"event":"success"' client.out
expect "restart: one upload was created for the file" 1 "$(grep -c '"method":"POST"' client.out)"
heads=$(grep -c '"method":"HEAD","status":200' client.out || true)
((heads >= 2)) || fail "restart: the client asked for the offset $heads time(s), fewer than the restarts"
check_stored_once restart "$SERVER_DATA/uploads" big.bin big.bin
stop_server "$SERVER_PID" || fail "restart: the server did not stop cleanly"
kill -TERM "$proxy_pid"
wait "$proxy_pid" || true
rm -rf "$SERVER_DATA" big.bin

echo "== an unfinished upload expires"
start_server expiry --resumable-expiry 2 --quota 3000000
resumable expiry expiry --quota 3000000

echo "== Upload-Checksum"
start_server checksum
resumable checksum checksum

echo "== a refused extension"
start_server refused --ext jpg,png
resumable refused refused

echo "== a PATCH slower than the minimum body rate"
start_server slow --min-body-rate 100000 --rate-window 2
resumable slow slow

echo "== the database store"
for mode in db both; do
  start_server "store-$mode" --store "$mode"
  resumable "database $mode" database --mode "$mode"
done

echo "== 32 at once under a quota"
start_server at-once --quota 20000000 --resumable-per-address 64 --connections-per-address 128
resumable at-once at-once --quota 20000000
finish
