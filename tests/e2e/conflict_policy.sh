#!/usr/bin/env bash
# A file sent under the name of a stored one, through curl, for each --on-conflict policy of
# kelvo serve (and refuse through kelvo cgi): rename (the default) gives 32 uploads at once
# of notes.txt 32 files of their own, each answer naming the file that holds its bytes;
# replace stores over the old file; refuse leaves it and says so. A bad policy word stops
# the start.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

# rename, the default: 32 at once under one name, one stored there before.
start_server rename --connections-per-address 64  # 32 clients at once on one address
up=$SERVER_DATA/uploads
mkdir -p "$up"
printf 'the first notes\n' >"$up/notes.txt"
uploads=32
for i in $(seq 1 $uploads); do
  printf 'notes of upload %d\n' "$i" >"notes-$i.txt"
done
pids=()
for i in $(seq 1 $uploads); do
  curl -sS -o "rename-$i.json" -w '%{http_code}' -H 'Accept: application/json' \
    -F "file=@notes-$i.txt;filename=notes.txt" "${SERVER_URL}upload" >"rename-$i.code" &
  pids+=($!)
done
wait "${pids[@]}"
expect "the first file stays" "the first notes" "$(cat "$up/notes.txt")"
names=()
for i in $(seq 1 $uploads); do
  expect "rename $i: HTTP" 200 "$(cat "rename-$i.code")"
  expect "rename $i: status" 1 "$(json "rename-$i.json" 'j.steps[j.steps.length - 1].result')"
  stored=$(json "rename-$i.json" 'j.UploadedFileInfo[0].FileName')
  names+=("$stored")
  # The answer names the file that holds this upload's bytes.
  expect_same_bytes "rename $i: its answer names its file ($stored)" "notes-$i.txt" "$up/$stored"
done
expect "32 distinct names" $uploads "$(printf '%s\n' "${names[@]}" | sort -u | wc -l)"
expect "the names are the next free numbers" "$(for n in $(seq 1 $uploads); do echo "notes ($n).txt"; done | sort)" \
  "$(printf '%s\n' "${names[@]}" | sort)"
expect "no working file left" "" "$(find "$up" -name '~kelvo-*' | head -1)"
# The result page names the stored name too.
printf 'one more\n' >more.txt
curl -sS -o rename.html -F "file=@more.txt;filename=notes.txt" "${SERVER_URL}upload"
expect_contains "the page names the stored name" "notes (33).txt" rename.html

# Prefix and suffix come first, the number after them.
start_server affixed --prefix pre- --suffix _s
curl -sS -o /dev/null -F "file=@more.txt;filename=notes.txt" "${SERVER_URL}upload"
curl -sS -o prefixed.json -H 'Accept: application/json' -F "file=@more.txt;filename=notes.txt" \
  "${SERVER_URL}upload"
expect "prefix and suffix, then the number" "pre-notes_s (1).txt" \
  "$(json prefixed.json 'j.UploadedFileInfo[0].FileName')"

# replace: the second upload stores over the first.
start_server replace --on-conflict replace
printf 'old\n' >old.txt
printf 'new\n' >new.txt
curl -sS -o /dev/null -F "file=@old.txt;filename=same.txt" "${SERVER_URL}upload"
curl -sS -o replace.json -H 'Accept: application/json' -F "file=@new.txt;filename=same.txt" \
  "${SERVER_URL}upload"
expect "replace: status" 1 "$(json replace.json 'j.steps[j.steps.length - 1].result')"
expect "replace: the same name" same.txt "$(json replace.json 'j.UploadedFileInfo[0].FileName')"
expect_same_bytes "replace: the new bytes" new.txt "$SERVER_DATA/uploads/same.txt"
expect "replace: one file" 1 "$(find "$SERVER_DATA/uploads" -type f | wc -l)"

# refuse: the second upload is refused, the first file stays.
start_server refuse --on-conflict refuse
curl -sS -o /dev/null -F "file=@old.txt;filename=same.txt" "${SERVER_URL}upload"
curl -sS -o refuse.json -H 'Accept: application/json' -F "file=@new.txt;filename=same.txt" \
  "${SERVER_URL}upload"
expect "refuse: status -6" -6 "$(json refuse.json 'j.steps[j.steps.length - 1].result')"
expect "refuse: nothing listed" 0 "$(json refuse.json 'j.UploadedFileInfo.length')"
expect_same_bytes "refuse: the old bytes stay" old.txt "$SERVER_DATA/uploads/same.txt"
curl -sS -o refuse.html -F "file=@new.txt;filename=same.txt" "${SERVER_URL}upload"
expect_missing "refuse: the page stores nothing" 'class="file-name">same.txt' refuse.html

# kelvo cgi takes the same flag.
cgi_data=$SCRATCH/cgi
mkdir -p "$cgi_data/uploads"
cp old.txt "$cgi_data/uploads/same.txt"
body=$'--b\r\nContent-Disposition: form-data; name="file"; filename="same.txt"\r\n\r\nnew\r\n--b--\r\n'
printf '%s' "$body" | REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=b' \
  CONTENT_LENGTH=${#body} SCRIPT_NAME=/cgi-bin/kelvo PATH_INFO=/upload HTTP_ACCEPT=application/json \
  "$KELVO" cgi --data "$cgi_data" --on-conflict refuse >cgi.out 2>cgi.err || true
expect_contains "cgi refuse: status -6" '"result":-6' cgi.out
expect_same_bytes "cgi refuse: the old bytes stay" old.txt "$cgi_data/uploads/same.txt"

# A word that names no policy stops the start.
if "$KELVO" serve --listen 127.0.0.1:0 --data "$SCRATCH/bad" --on-conflict overwrite >bad.out 2>bad.err; then
  fail "a bad policy word must stop the start"
fi
expect_contains "the bad word is named" "--on-conflict takes rename, replace or refuse, not 'overwrite'" bad.err
finish
