#!/usr/bin/env bash
# kelvo cgi behind Debian's lighttpd (mod_cgi), started on a loopback port of its own:
# the page, an upload with curl -F, the JSON report, the stored bytes. The operator's
# settings locked by default, both under mod_cgi and for kelvo serve behind mod_proxy on
# loopback: a setting in the query is ignored and logged, never 400. Then the CGI program
# alone, as RFC 3875 runs it: exactly CONTENT_LENGTH bytes from standard input.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)
[ -x "$LIGHTTPD" ] || { echo "lighttpd is missing: run scripts/install-deps.sh --tests" >&2; exit 1; }

mkdir -p "$SCRATCH/www" "$SCRATCH/cgi-bin" "$SCRATCH/lighttpd/tmp" "$SCRATCH/cgidata"
cat >"$SCRATCH/cgi-bin/kelvo" <<SH
#!/bin/sh
exec "$KELVO" cgi --data "$SCRATCH/cgidata" --open-settings
SH
cat >"$SCRATCH/cgi-bin/locked" <<SH
#!/bin/sh
exec "$KELVO" cgi --data "$SCRATCH/lockeddata" --ext jpg --quota 1000
SH
chmod +x "$SCRATCH/cgi-bin/kelvo" "$SCRATCH/cgi-bin/locked"
# kelvo serve on loopback behind the proxy, with the same settings as the locked script.
start_server proxied --ext jpg --quota 1000
proxied_port=$(echo "$SERVER_URL" | sed 's|.*:\([0-9]*\)/$|\1|')
proxied_data=$SERVER_DATA

start_lighttpd() {
  local port=$1
  cat >"$SCRATCH/lighttpd/lighttpd.conf" <<CONF
server.modules = ("mod_alias", "mod_cgi", "mod_proxy")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$SCRATCH/www"
server.errorlog = "$SCRATCH/lighttpd/error.log"
server.upload-dirs = ("$SCRATCH/lighttpd/tmp")
alias.url = ("/cgi-bin/" => "$SCRATCH/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
\$HTTP["url"] =~ "^/proxied/" {
  proxy.server = ("" => (("host" => "127.0.0.1", "port" => $proxied_port)))
  proxy.header = ("map-urlpath" => ("/proxied/" => "/"))
}
CONF
  "$LIGHTTPD" -D -f "$SCRATCH/lighttpd/lighttpd.conf" >"$SCRATCH/lighttpd/stdout" 2>&1 &
  LIGHTTPD_PID=$!
  STARTED_PIDS+=("$LIGHTTPD_PID")
  local i
  for i in $(seq 1 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    kill -0 "$LIGHTTPD_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

started=
for attempt in 1 2 3 4 5; do
  port=$(free_port)
  if start_lighttpd "$port"; then started=1; break; fi
done
[ -n "$started" ] || { cat "$SCRATCH/lighttpd/stdout" "$SCRATCH/lighttpd/error.log" >&2 2>/dev/null; exit 1; }
page="http://127.0.0.1:$port/cgi-bin/kelvo"
cd "$SCRATCH"

curl -sS -D page.headers -o page.html "$page"
expect_contains "the upload page" '<h1>Kelvo Upload</h1>' page.html
expect_contains "the form posts to the script" 'action="/cgi-bin/kelvo?' page.html
expect_contains "served as UTF-8" 'text/html; charset=utf-8' page.headers
curl -sS -o style.css "$page/style.css"
expect_contains "the style sheet by PATH_INFO" 'font-family' style.css

write_all_bytes all.bin
printf 'plain text\n' >"notes é.txt"
code=$(curl -sS -o result.html -w '%{http_code}' -F who=cgi -F who=again -F "file1=@notes é.txt" -F file2=@all.bin \
  "$page?prefix=c_")
expect "the CGI answer" 200 "$code"
expect_contains "status" 'data-status="1"' result.html
expect_contains "the repeated field" '<td class="value">cgi,again</td>' result.html
expect_contains "the name as typed" '<td class="file-name">c_notes é.txt</td>' result.html
expect_same_bytes "all byte values through the web server" all.bin "$SCRATCH/cgidata/uploads/c_all.bin"
expect_same_bytes "the non-ASCII file" "notes é.txt" "$SCRATCH/cgidata/uploads/c_notes é.txt"

curl -sS -o report.json -H 'Accept: application/json' -F file1=@all.bin "$page?ServerName1=via-query.bin&store=both"
expect "JSON status" 1 "$(json report.json 'j.steps[j.steps.length - 1].result')"
expect "the raw query string reaches the component" via-query.bin "$(json report.json 'j.UploadedFileInfo[0].FileName')"
expect_same_bytes "stored under the query's name" all.bin "$SCRATCH/cgidata/uploads/via-query.bin"
row=$(json report.json 'j.BLOBSQL.match(/id = (\d+)/)[1]')
curl -sS -D row.headers -o row.bin "$page/files/db/$row"
expect_same_bytes "the database row" all.bin row.bin
expect_contains "a download is an attachment" 'Content-Disposition: attachment' row.headers

# Locked settings (the default), under mod_cgi and behind mod_proxy: the query's extension
# list and quota are ignored, the operator's used, one log line says so; nothing is 400.
printf 'MZ' >evil.exe
head -c 5000 /dev/zero >big.jpg
printf 'jpeg' >small.jpg
for front in "http://127.0.0.1:$port/cgi-bin/locked" "http://127.0.0.1:$port/proxied"; do
  code=$(curl -sS -o ext.json -w '%{http_code}' -H 'Accept: application/json' -F file1=@evil.exe "$front/upload?ext=exe")
  expect "$front: a locked extension list in the query is no refusal of the request" 200 "$code"
  expect "$front: the operator's extension list counts" 0 "$(json ext.json 'j.UploadedFileInfo.length')"
  code=$(curl -sS -o quota.json -w '%{http_code}' -H 'Accept: application/json' -F file1=@big.jpg "$front/upload?quota=100000")
  expect "$front: a locked quota in the query" 200 "$code"
  expect "$front: the operator's quota counts" 0 "$(json quota.json 'j.UploadedFileInfo.length')"
  code=$(curl -sS -o bad.html -w '%{http_code}' -F file1=@small.jpg "$front/upload?prefix=..%2F")
  expect "$front: a refused name in a locked setting is not 400" 200 "$code"
  code=$(curl -sS -o /dev/null -w '%{http_code}' "$front/settings")
  expect "$front: no settings page while the settings are locked" 404 "$code"
  curl -sS -o locked.html "$front/?ext=exe"
  expect_contains "$front: the page shows the operator's rules" 'files ending in <code>.jpg</code>' locked.html
done
expect "mod_cgi: only the operator's kind of file stored" "small.jpg" "$(ls "$SCRATCH/lockeddata/uploads")"
expect "mod_proxy: only the operator's kind of file stored" "small.jpg" "$(ls "$proxied_data/uploads")"
expect_contains "mod_cgi: the ignored setting is logged" 'the setting(s) ext, ignored' "$SCRATCH/lighttpd/stdout"
expect_contains "mod_proxy: the ignored setting is logged" 'the setting(s) quota, ignored' "$proxied_data/stderr"
code=$(curl -sS -o /dev/null -w '%{http_code}' "$page/settings")
expect "the settings page where the operator opened them" 200 "$code"

# The JSON API below the script's URL.
curl -sS -o api.json -F "file1=@notes é.txt;filename=api é.txt" "$page/api/uploads"
expect "the API's outcome under CGI" stored "$(json api.json 'j.parts[0].outcome')"
expect "the API's name as UTF-8" "api é.txt" "$(json api.json 'j.parts[0].stored_name')"
expect "the API's URL below the script" "/cgi-bin/kelvo/files/disk/api%20%C3%A9.txt" "$(json api.json 'j.parts[0].url')"
curl -sS -o api-files.json "$page/api/files?q=api"
expect "the API's list under CGI" 1 "$(json api-files.json 'j.total')"

# The CGI program alone: the body is exactly CONTENT_LENGTH bytes of standard input.
body=$'--B\r\nContent-Disposition: form-data; name="f"; filename="x.txt"\r\n\r\n12345\r\n--B--\r\n'
printf '%sTRAILING BYTES' "$body" | env -i REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=B' \
  CONTENT_LENGTH=${#body} QUERY_STRING='prefix=alone_' SCRIPT_NAME=/k HTTP_ACCEPT=application/json \
  "$KELVO" cgi --data "$SCRATCH/alone" --open-settings >alone.out
expect "CGI status line" "Status: 200 OK" "$(head -n 1 alone.out | tr -d '\r')"
sed '1,/^\r$/d' alone.out >alone.json
expect "the body read to CONTENT_LENGTH and no further" 1 "$(json alone.json 'j.steps[j.steps.length - 1].result')"
expect "the file" 12345 "$(cat "$SCRATCH/alone/uploads/alone_x.txt")"
printf '%s' "${body:0:20}" | env -i REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=B' \
  CONTENT_LENGTH=${#body} SCRIPT_NAME=/k "$KELVO" cgi --data "$SCRATCH/alone" >short.out
expect "a body shorter than CONTENT_LENGTH" "Status: 400 Bad Request" "$(head -n 1 short.out | tr -d '\r')"
printf 'x' | env -i REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=B' CONTENT_LENGTH=999999 \
  SCRIPT_NAME=/k "$KELVO" cgi --data "$SCRATCH/alone" --max-body 1000 >large.out
expect "a body over the limit" "Status: 413 Content Too Large" "$(head -n 1 large.out | tr -d '\r')"

finish
