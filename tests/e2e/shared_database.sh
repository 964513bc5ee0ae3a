#!/usr/bin/env bash
# Two `kelvo serve` behind one lighttpd (mod_proxy) on loopback, both keeping their upload
# table and database store in one PostgreSQL database (KELVO_PG, as
# scripts/services.d/postgres.sh starts it): an upload through one server is listed and
# downloaded through the other, uploads spread over both by the web server are listed by
# each, and the database password shows nowhere (one server reads it from a password file,
# the other is given it and warned), and a result kept by one is answered by the other.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
: "${KELVO_PG:?KELVO_PG is not set: start a server with eval \"\$(bash scripts/services.d/postgres.sh start)\"}"
LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)
[ -x "$LIGHTTPD" ] || { echo "lighttpd is missing: run scripts/install-deps.sh --tests" >&2; exit 1; }
cd "$SCRATCH"

# A schema of this run's own, so that other tests on the same database are not in the way.
schema=e2e_shared_$$
psql -q -X -v ON_ERROR_STOP=1 "$KELVO_PG" -c "CREATE SCHEMA $schema" >/dev/null 2>&1
trap 'psql -q -X "$KELVO_PG" -c "DROP SCHEMA IF EXISTS '"$schema"' CASCADE" >/dev/null 2>&1 || true; e2e_cleanup' EXIT

password=$(sed -n 's/.*password=\([^ ]*\).*/\1/p' <<<"$KELVO_PG")
host=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$KELVO_PG")
without_password=$(sed 's/ *password=[^ ]*//' <<<"$KELVO_PG")
umask 077
printf '%s:*:*:*:%s\n' "$host" "$password" >pgpass
umask 022
search="options='-c search_path=$schema'"

start_server a --open-settings --database "Provider=PostgreSQL;$without_password passfile=$SCRATCH/pgpass $search"
A_URL=$SERVER_URL A_DATA=$SERVER_DATA
start_server b --open-settings --database "Provider=PostgreSQL;$KELVO_PG $search"
B_URL=$SERVER_URL B_DATA=$SERVER_DATA
a_port=${A_URL##*:}; a_port=${a_port%/}
b_port=${B_URL##*:}; b_port=${b_port%/}
expect_contains "a password given on the command line is warned about" "holds a password" "$B_DATA/stderr"
expect_missing "a password file needs no warning" "holds a password" "$A_DATA/stderr"

# lighttpd: the main port spreads requests over both servers; two more ports reach one each.
mkdir -p www lighttpd/tmp
start_lighttpd() {
  cat >lighttpd/lighttpd.conf <<CONF
server.modules = ("mod_proxy")
server.bind = "127.0.0.1"
server.port = $1
server.document-root = "$SCRATCH/www"
server.errorlog = "$SCRATCH/lighttpd/error.log"
server.upload-dirs = ("$SCRATCH/lighttpd/tmp")
proxy.balance = "round-robin"
proxy.server = ("" => (("host" => "127.0.0.1", "port" => $a_port),
                       ("host" => "127.0.0.1", "port" => $b_port)))
\$SERVER["socket"] == "127.0.0.1:$2" {
  proxy.server = ("" => (("host" => "127.0.0.1", "port" => $a_port)))
}
\$SERVER["socket"] == "127.0.0.1:$3" {
  proxy.server = ("" => (("host" => "127.0.0.1", "port" => $b_port)))
}
CONF
  "$LIGHTTPD" -D -f lighttpd/lighttpd.conf >lighttpd/stdout 2>&1 &
  LIGHTTPD_PID=$!
  STARTED_PIDS+=("$LIGHTTPD_PID")
  local i
  for i in $(seq 1 50); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && curl -s -o /dev/null "http://127.0.0.1:$2/" &&
      curl -s -o /dev/null "http://127.0.0.1:$3/" && return 0
    kill -0 "$LIGHTTPD_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
started=
for attempt in 1 2 3 4 5; do
  front=$(free_port) via_a=$(free_port) via_b=$(free_port)
  [ "$front" != "$via_a" ] && [ "$front" != "$via_b" ] && [ "$via_a" != "$via_b" ] || continue
  if start_lighttpd "$front" "$via_a" "$via_b"; then started=1; break; fi
  kill "$LIGHTTPD_PID" 2>/dev/null || true
done
[ -n "$started" ] || { cat lighttpd/stdout lighttpd/error.log >&2 2>/dev/null; exit 1; }

# Through server A, into the shared database.
write_all_bytes all.bin
curl -sS -o a.json -H 'Accept: application/json' -F file1=@all.bin \
  "http://127.0.0.1:$via_a/upload?store=db&saveas=shared.bin"
expect "stored through A" 1 "$(json a.json 'j.steps[j.steps.length - 1].result')"
row=$(json a.json 'j.BLOBSQL.match(/id = (\d+)/)[1]')
[ -n "$row" ] || fail "no row in the report"
expect_missing "nothing of it on A's disk" shared.bin <(ls "$A_DATA/uploads")

# Listed and downloaded through server B.
curl -sS -o b-files.html "http://127.0.0.1:$via_b/files"
expect_contains "B links the row A stored" "/files/db/$row\"" b-files.html
expect_contains "B names the row A stored" "shared.bin" b-files.html
curl -sS -D b-row.headers -o b-row.bin "http://127.0.0.1:$via_b/files/db/$row"
expect_same_bytes "B serves the bytes A stored" all.bin b-row.bin
expect_contains "as an attachment" 'Content-Disposition: attachment' b-row.headers

# Six uploads spread over both by the web server (each kept on the disk of the server that
# took it as well): every row is served by each server.
for i in 1 2 3 4 5 6; do
  printf 'upload %s\n' "$i" >"spread$i.txt"
  curl -sS -o "spread$i.json" -H 'Accept: application/json' -F "file1=@spread$i.txt" \
    "http://127.0.0.1:$front/upload?store=both"
  expect "upload $i through the front" 1 "$(json "spread$i.json" 'j.steps[j.steps.length - 1].result')"
  id=$(json "spread$i.json" 'j.BLOBSQL.match(/id = (\d+)/)[1]')
  for via in "$via_a" "$via_b"; do
    curl -sS -o "spread$i-$via.bin" "http://127.0.0.1:$via/files/db/$id"
    expect_same_bytes "upload $i served through port $via" "spread$i.txt" "spread$i-$via.bin"
  done
done
[ -n "$(ls "$A_DATA/uploads" | grep spread)" ] || fail "the front sent nothing to A"
[ -n "$(ls "$B_DATA/uploads" | grep spread)" ] || fail "the front sent nothing to B"

# A form sent without script through A (a browser's navigation): its result is kept in the
# shared database, so B answers the address A sent the browser on to.
curl -sS -o /dev/null -D prg.headers -H 'Sec-Fetch-Mode: navigate' -H 'Accept: text/html' \
  -F file1=@spread1.txt "http://127.0.0.1:$via_a/upload"
location=$(sed -n 's/^Location: *\([^[:space:]]*\).*/\1/ip' prg.headers)
expect "A sends the browser on to the result" 1 "$(grep -c '^HTTP/1.1 303' prg.headers)"
case "$location" in /result/*) ;; *) fail "no result address: $location" ;; esac
curl -sS -o prg-b.html -w '%{http_code}' "http://127.0.0.1:$via_b$location" >prg-b.status
expect "B answers A's result" 200 "$(cat prg-b.status)"
expect_contains "the result B shows" '<span id="summary">The file was stored</span>' prg-b.html

# The password is in no log, no page and no report.
for f in "$A_DATA"/stdout "$A_DATA"/stderr "$B_DATA"/stdout "$B_DATA"/stderr ./*.html ./*.json; do
  expect_missing "no password in $(basename "$f")" "$password" "$f"
done
finish
