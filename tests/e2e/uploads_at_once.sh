#!/usr/bin/env bash
# 96 uploads at the same time through one kelvo serve into one upload directory: 32 each
# under a name of its own, 32 under one name and 32 under a disk quota. Every upload under
# its own name succeeds with its own field and its file holds exactly its bytes; every
# upload under the one name succeeds and the stored file is exactly one of them, never
# pieces of several; the quota holds however the uploads interleave (the files it let in
# add up to no more than it), each of them whole, and a refused one leaves nothing; no
# working file is left behind. The server replaces a file under a taken name here
# (--on-conflict replace); conflict_policy.sh has the other policies.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
# All 96 come from one address, past the default share of one client address.
start_server at-once --open-settings --connections-per-address 128 --on-conflict replace
cd "$SCRATCH"
own=32
same=32
quota_uploads=32
quota=10000000
file_size=1000000
# The files under names of their own are small: the quota counts the whole directory.
for i in $(seq 1 $own); do
  head -c $((20000 + i * 3001)) /dev/urandom >"own-$i.bin"
done
for i in $(seq 1 $same); do
  head -c $((100000 + i * 61001)) /dev/urandom >"same-$i.bin"
done
for i in $(seq 1 $quota_uploads); do
  head -c $file_size /dev/urandom >"q-$i.bin"
done
pids=()
for i in $(seq 1 $own); do
  curl -sS -o "own-$i.json" -w '%{http_code}' -H 'Accept: application/json' \
    -F "who=client $i" -F "file=@own-$i.bin" "${SERVER_URL}upload" >"own-$i.code" &
  pids+=($!)
done
for i in $(seq 1 $same); do
  curl -sS -o "same-$i.json" -w '%{http_code}' -H 'Accept: application/json' \
    -F "file=@same-$i.bin;filename=same.bin" "${SERVER_URL}upload" >"same-$i.code" &
  pids+=($!)
  curl -sS -o "q-$i.json" -w '%{http_code}' -H 'Accept: application/json' \
    -F "file=@q-$i.bin" "${SERVER_URL}upload?quota=$quota" >"q-$i.code" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a curl run failed"; done

# One node run reads every report: HTTP status, Upload's status, the error number (for the
# uploads under their own names: the request's own field and the stored name too).
summary=$(node -e '
const fs = require("fs");
for (const f of fs.readdirSync(".").filter((n) => n.endsWith(".json")).sort()) {
  const j = JSON.parse(fs.readFileSync(f, "utf8"));
  const own = f.startsWith("own-") ? ` ${j.Form[0].Value} ${j.UploadedFileInfo[0].FileName}` : "";
  console.log(f.replace(/\.json$/, ""), j.steps[j.steps.length - 1].result, j.GetLastErrNum + own);
}')
uploads=$SERVER_DATA/uploads
for i in $(seq 1 $own); do
  expect "own name $i: HTTP" 200 "$(cat "own-$i.code")"
  expect "own name $i: status, its own field, its file" "own-$i 1 0 client $i own-$i.bin" \
    "$(grep "^own-$i " <<<"$summary")"
  expect_same_bytes "own name $i" "own-$i.bin" "$uploads/own-$i.bin"
done
for i in $(seq 1 $same); do
  expect "same name $i: HTTP" 200 "$(cat "same-$i.code")"
  expect "same name $i: stored" "same-$i 1 0" "$(grep "^same-$i " <<<"$summary")"
done
matches=0
for i in $(seq 1 $same); do
  if cmp -s "same-$i.bin" "$uploads/same.bin"; then matches=$((matches + 1)); fi
done
expect "the file under the one name is exactly one of the uploads" 1 "$matches"

let_in=0
for i in $(seq 1 $quota_uploads); do
  expect "quota $i: HTTP" 200 "$(cat "q-$i.code")"
  status=$(grep "^q-$i " <<<"$summary" | cut -d' ' -f2)
  case "$status" in
    1)
      let_in=$((let_in + 1))
      expect_same_bytes "quota $i: whole" "q-$i.bin" "$uploads/q-$i.bin" ;;
    -4)
      [ ! -e "$uploads/q-$i.bin" ] || fail "quota $i: refused, yet its file is there" ;;
    *) fail "quota $i: status $status, neither stored nor refused by the quota" ;;
  esac
done
stored_bytes=$(find "$uploads" -name 'q-*.bin' -printf '%s\n' | awk '{ t += $1 } END { print t + 0 }')
((stored_bytes <= quota)) || fail "the quota of $quota let in $stored_bytes bytes ($let_in files)"
((let_in >= 1)) || fail "the quota let no upload in"
expect "only the stored files are left" "$((own + 1 + let_in))" "$(find "$uploads" -type f | wc -l)"
echo "quota: $let_in of $quota_uploads let in ($stored_bytes bytes of $quota)"
finish
