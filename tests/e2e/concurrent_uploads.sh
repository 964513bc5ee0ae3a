#!/usr/bin/env bash
# 32 uploads at the same time through one kelvo serve into one upload directory, each a
# different file: every one succeeds and every stored file holds exactly its bytes.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
start_server concurrent
cd "$SCRATCH"
n=32
for i in $(seq 1 $n); do
  head -c $((50000 + i * 37013)) /dev/urandom >"src-$i.bin"
done
pids=()
for i in $(seq 1 $n); do
  curl -sS -o "answer-$i.json" -w '%{http_code}' -H 'Accept: application/json' \
    -F "who=client $i" -F "file=@src-$i.bin" "${SERVER_URL}upload" >"code-$i" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a curl run failed"; done
# One node run reads all 32 reports: status, the request's own field, the stored name.
summary=$(node -e '
const fs = require("fs");
for (let i = 1; i <= Number(process.argv[1]); i++) {
  const j = JSON.parse(fs.readFileSync(`answer-${i}.json`, "utf8"));
  console.log(i, j.steps[j.steps.length - 1].result, j.Form[0].Value, j.UploadedFileInfo[0].FileName);
}' "$n")
for i in $(seq 1 $n); do
  expect "upload $i: HTTP" 200 "$(cat "code-$i")"
  expect "upload $i: status, its own field, its file" "$i 1 client $i src-$i.bin" "$(sed -n "${i}p" <<<"$summary")"
  expect_same_bytes "upload $i" "src-$i.bin" "$SERVER_DATA/uploads/src-$i.bin"
done
expect "nothing else in the directory" $n "$(find "$SERVER_DATA/uploads" -type f | wc -l)"
finish
