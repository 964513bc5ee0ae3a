#!/usr/bin/env bash
# kill -9 of `kelvo serve` while it writes a large upload: after a restart no stored name
# holds a partial file (the name keeps the whole earlier file), the working files of the
# killed upload are neither listed nor served, and the restart removes them (the server's
# own directory: none of its uploads runs at start).
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

cd "$SCRATCH"
printf 'the earlier, whole big95.bin\n' >old.bin
head -c 95000000 /dev/zero | tr '\0' 'k' >big95.bin
data=$SCRATCH/site
uploads=$data/uploads

working_files() { find "$uploads" -maxdepth 1 -name '~kelvo-*' | sort; }

killed=0
for attempt in 1 2 3 4 5; do
  start_server site --max-body 200000000 --stale-after 3600
  code=$(curl -sS -o /dev/null -w '%{http_code}' -F "f=@old.bin;filename=big95.bin" "${SERVER_URL}upload")
  expect "the earlier file is stored" 200 "$code"
  curl -sS -o /dev/null -F f=@big95.bin "${SERVER_URL}upload" 2>/dev/null &
  client=$!
  # The component writes only once the body is whole; kill as soon as its working file shows.
  for i in $(seq 1 3000); do
    if [ -n "$(working_files)" ]; then
      kill -9 "$SERVER_PID"
      killed=1
      break
    fi
    kill -0 "$client" 2>/dev/null || break
    sleep 0.01
  done
  wait "$SERVER_PID" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  [ "$killed" = 1 ] && break
  echo "kill_during_write: attempt $attempt: the write ended before the kill; again"
  rm -rf "$data"
done
expect "the server was killed during the write" 1 "$killed"

expect_same_bytes "the stored name still holds the earlier file, whole" old.bin "$uploads/big95.bin"
expect "nothing else under a stored name" "big95.bin" \
  "$(find "$uploads" -maxdepth 1 -type f ! -name '~kelvo-*' -printf '%f\n' | sort | paste -sd' ')"
left=$(working_files)
[ -n "$left" ] || fail "the killed upload left no working file (was the kill during the write?)"

# The restart removes them at once however young: the server's own upload directory, and
# none of its uploads runs at start. Each removal is logged.
start_server site --stale-after 3600
expect "the killed upload's working files are gone" "" "$(working_files)"
for f in $left; do
  expect_contains "the start logs the removal" "removed $(basename "$f")" "$SERVER_DATA/stderr"
done
expect_same_bytes "and the stored file stays" old.bin "$uploads/big95.bin"
# A working file of an upload running now is neither listed nor served.
printf 'half a file\n' >"$uploads/~kelvo-0123456789abcdef.tmp"
curl -sS -H 'Accept: application/json' "${SERVER_URL}files" >files.json
expect_contains "the listing shows the stored file" '"name":"big95.bin"' files.json
expect_missing "the listing passes working files over" '~kelvo-' files.json
expect "a working file is not served" 404 \
  "$(curl -s -o /dev/null -w '%{http_code}' "${SERVER_URL}files/disk/~kelvo-0123456789abcdef.tmp")"
stop_server "$SERVER_PID" || true
finish
