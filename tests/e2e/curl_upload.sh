#!/usr/bin/env bash
# curl -F against kelvo serve: several files, a repeated field, a non-ASCII file name and a
# file of every byte value; the result page, the JSON report, the bytes on disk and in the
# database, downloads, the page's settings and the body limit.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

start_server curl --open-settings
up=$SERVER_DATA/uploads
cd "$SCRATCH"
printf 'first line\r\nsecond line\n' >notes.txt
write_all_bytes all.bin
head -c 200000 /dev/urandom >photo.jpg
printf '%%PDF-1.4 not really\n' >"résumé 2026.pdf"

# Several files and a repeated field, as a browser form sends them.
code=$(curl -sS -o result.html -w '%{http_code}' \
  -F name=Ann -F tag=red -F tag=blue -F 'note=Grüße, 東京' \
  -F file1=@notes.txt -F file2=@all.bin -F "file3=@résumé 2026.pdf" -F file4=@photo.jpg \
  "${SERVER_URL}upload")
expect "the page answers" 200 "$code"
expect_contains "status" 'data-status="1"' result.html
expect_contains "a plain field" '<td class="name">name</td><td class="value">Ann</td>' result.html
expect_contains "a repeated field joins its values" '<td class="name">tag</td><td class="value">red,blue</td>' result.html
expect_contains "a non-ASCII value shows as typed" '<td class="value">Grüße, 東京</td>' result.html
expect_contains "a non-ASCII file name shows as typed" '<td class="file-name">résumé 2026.pdf</td>' result.html
expect_contains "sizes" 'data-bytes="512" title="512 bytes">512 bytes' result.html
expect_contains "sizes" 'data-bytes="200000" title="200,000 bytes">200 kB' result.html
expect_contains "served as UTF-8" '<meta charset="utf-8">' result.html
expect_same_bytes "a text file" notes.txt "$up/notes.txt"
expect_same_bytes "all 256 byte values" all.bin "$up/all.bin"
expect_same_bytes "a binary file" photo.jpg "$up/photo.jpg"
expect_same_bytes "the non-ASCII name is stored as the browser's bytes" "résumé 2026.pdf" "$up/résumé 2026.pdf"

# The JSON report keeps the component's own text (the request's bytes by the code page),
# and the raw query string names the stored file. The first upload holds the PDF's name, so
# this one is stored under the next free name, and the report says so.
curl -sS -o report.json -H 'Accept: application/json' -F tag=x -F tag=y \
  -F "file1=@résumé 2026.pdf" -F file2=@all.bin "${SERVER_URL}upload?ServerName2=named.bin"
expect "report status" 1 "$(json report.json 'j.steps[j.steps.length - 1].result')"
expect "report form" '[{"Name":"tag","Value":"x,y"}]' "$(json report.json 'j.Form')"
expect "report: the component's text of a UTF-8 name" "rÃ©sumÃ© 2026 (1).pdf" "$(json report.json 'j.UploadedFileInfo[0].FileName')"
expect "ServerName2 names the second file" named.bin "$(json report.json 'j.UploadedFileInfo[1].FileName')"
expect "its client name stays" all.bin "$(json report.json 'j.UploadedFileInfo[1].CliPath')"
expect_same_bytes "the named file" all.bin "$up/named.bin"

# Downloads are attachments, never sniffed.
curl -sS -D headers.txt -o download.bin "${SERVER_URL}files/disk/all.bin"
expect_same_bytes "download" all.bin download.bin
expect_contains "attachment" 'Content-Disposition: attachment' headers.txt
expect_contains "nosniff" 'X-Content-Type-Options: nosniff' headers.txt
curl -sS -o files.html "${SERVER_URL}files"
expect_contains "the list of stored files" 'résumé 2026.pdf</a>' files.html

# The database store: one file into a row of its own, on disk as well or only there.
curl -sS -o both.json -H 'Accept: application/json' -F file1=@all.bin -F file2=@notes.txt \
  "${SERVER_URL}upload?store=both&prefix=both_"
expect "both: status" 1 "$(json both.json 'j.steps[j.steps.length - 1].result')"
expect "both: one file per upload in BLOB mode" 1 "$(json both.json 'j.UploadedFileInfo.length')"
row=$(json both.json 'j.BLOBSQL.match(/id = (\d+)/)[1]')
curl -sS -o row.bin "${SERVER_URL}files/db/$row"
expect_same_bytes "both: the row holds the bytes" all.bin row.bin
expect_same_bytes "both: and the disk" all.bin "$up/both_all.bin"
curl -sS -o dbonly.json -H 'Accept: application/json' -F file1=@photo.jpg "${SERVER_URL}upload?store=db&prefix=dbonly_"
expect "db only: status" 1 "$(json dbonly.json 'j.steps[j.steps.length - 1].result')"
row=$(json dbonly.json 'j.BLOBSQL.match(/id = (\d+)/)[1]')
curl -sS -o row2.bin "${SERVER_URL}files/db/$row"
expect_same_bytes "db only: the row holds the bytes" photo.jpg row2.bin
[ ! -e "$up/dbonly_photo.jpg" ] || fail "db only: a file was written to disk"

# Settings from the page: an extension list that refuses one file fails the upload and
# takes back the files already stored.
curl -sS -o refused.html -F file1=@notes.txt -F file2=@photo.jpg "${SERVER_URL}upload?ext=txt&prefix=ext_"
expect_contains "a refused extension" 'data-status="-6"' refused.html
[ ! -e "$up/ext_notes.txt" ] || fail "the stored file was not taken back after -6"
curl -sS -o kept.html -F file1=@notes.txt -F file2=@photo.jpg "${SERVER_URL}upload?ext=txt&prefix=keep_&onerror=keep"
expect_same_bytes "kept after a failure when asked" notes.txt "$up/keep_notes.txt"
code=$(curl -sS -o bad.html -w '%{http_code}' -F file1=@notes.txt "${SERVER_URL}upload?prefix=..%2F")
expect "a prefix that leaves the upload directory is refused" 400 "$code"
expect_contains "with a message" 'not allowed in a file name' bad.html
[ -z "$(find "$SERVER_DATA" -maxdepth 1 -name '*notes*')" ] || fail "a file escaped the upload directory"

# The body limit: 413 before the body is taken.
start_server small --max-body 4096
code=$(curl -sS -o big.html -w '%{http_code}' -F file1=@photo.jpg "${SERVER_URL}upload")
expect "a body over the limit" 413 "$code"
code=$(curl -sS -o big2.html -w '%{http_code} %{size_upload}' -H 'Expect: 100-continue' -F file1=@photo.jpg "${SERVER_URL}upload")
expect "refused before the body is sent" "413 0" "$code"
[ -z "$(ls "$SERVER_DATA/uploads")" ] || fail "a refused body stored something"
code=$(curl -sS -o small.html -w '%{http_code}' -F file1=@notes.txt "${SERVER_URL}upload")
expect "a body under the limit" 200 "$code"

finish
