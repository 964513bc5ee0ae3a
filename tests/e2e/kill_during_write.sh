#!/usr/bin/env bash
# kill -9 of `kelvo serve` while it writes a large upload: after a restart no stored name
# holds a partial file (the name keeps the whole earlier file), the working files of the
# killed upload are neither listed nor served, and a restart once they are older than
# --stale-after removes them.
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

# A restart within --stale-after keeps them, and neither lists nor serves them.
start_server site --stale-after 3600
curl -sS -H 'Accept: application/json' "${SERVER_URL}files" >files.json
expect_contains "the listing shows the stored file" '"name":"big95.bin"' files.json
expect_missing "the listing passes working files over" '~kelvo-' files.json
for f in $left; do
  name=$(basename "$f")
  expect "a working file is not served" 404 \
    "$(curl -s -o /dev/null -w '%{http_code}' "${SERVER_URL}files/disk/$name")"
  [ -e "$f" ] || fail "a young working file was swept: $name"
done
stop_server "$SERVER_PID" || true

# Once older than --stale-after, the next start removes them. The sweep reads each file's
# status-change time, which only the passing of time makes old: wait (bounded) until every
# working file's is more than two seconds old.
older_than_2s() {
  local f now
  now=$(date +%s)
  for f in $(working_files); do
    [ $((now - $(stat -c %Z "$f"))) -gt 2 ] || return 1
  done
}
for i in $(seq 1 100); do
  older_than_2s && break
  sleep 0.1
done
older_than_2s || fail "the working files did not grow older than two seconds"
start_server site --stale-after 2
expect "the stale working files are gone" "" "$(working_files)"
expect_same_bytes "and the stored file stays" old.bin "$uploads/big95.bin"
stop_server "$SERVER_PID" || true
finish
