#!/usr/bin/env bash
# Resumable uploads through kelvo cgi behind Debian's lighttpd (mod_cgi), with tus-js-client
# in Node: the upload URL below the script's URL, a 24 MB file in pieces of 4 MiB through a
# proxy that cuts the connection twice (the client resumes by itself), the file stored
# whole, once, and no working file left; then a name the operator refuses, its first bytes
# in the creation request: refused at the creation, nothing stored.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)
[ -x "$LIGHTTPD" ] || { echo "lighttpd is missing: run scripts/install-deps.sh --tests" >&2; exit 1; }
lib=$E2E_DIR/lib
cd "$SCRATCH"

mkdir -p www cgi-bin lighttpd/tmp
data=$SCRATCH/cgidata
cat >cgi-bin/kelvo <<SH
#!/bin/sh
exec "$KELVO" cgi --data "$data" --ext bin,jpg
SH
chmod +x cgi-bin/kelvo

start_lighttpd() {
  cat >lighttpd/lighttpd.conf <<CONF
server.modules = ("mod_alias", "mod_cgi")
server.bind = "127.0.0.1"
server.port = $1
server.document-root = "$SCRATCH/www"
server.errorlog = "$SCRATCH/lighttpd/error.log"
server.upload-dirs = ("$SCRATCH/lighttpd/tmp")
alias.url = ("/cgi-bin/" => "$SCRATCH/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
CONF
  "$LIGHTTPD" -D -f lighttpd/lighttpd.conf >lighttpd/stdout 2>&1 &
  LIGHTTPD_PID=$!
  STARTED_PIDS+=("$LIGHTTPD_PID")
  local _
  for _ in $(seq 1 50); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    kill -0 "$LIGHTTPD_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
started=
for _ in 1 2 3 4 5; do
  port=$(free_port)
  if start_lighttpd "$port"; then started=1; break; fi
done
[ -n "$started" ] || { cat lighttpd/stdout lighttpd/error.log >&2 2>/dev/null; exit 1; }

# The proxy between the client and lighttpd; SIGUSR1 cuts its connections.
node "$lib/cutting_proxy.mjs" --target "$port" >proxy.out 2>proxy.err &
proxy_pid=$!
STARTED_PIDS+=("$proxy_pid")
proxy_port=""
for _ in $(seq 1 100); do
  proxy_port=$(sed -n 's/^listening //p' proxy.out)
  [ -n "$proxy_port" ] && break
  sleep 0.1
done
[ -n "$proxy_port" ] || { cat proxy.err >&2; exit 1; }

head -c 24000000 /dev/urandom >cgi.bin
# tus-js-client's own creation: no body, and Content-Length: 0, as lighttpd requires of a POST.
timeout 300 node "$lib/resumable_node.mjs" client --endpoint "http://127.0.0.1:$proxy_port/cgi-bin/kelvo/api/resumable/" \
  --file "$SCRATCH/cgi.bin" --store "$SCRATCH/store.json" --chunk-size 4194304 >client.out &
client=$!
accepted() { sed -n 's/.*"event":"chunk","accepted":\([0-9]*\).*/\1/p' client.out | tail -1; }
# cut_after N: once the server has taken N bytes, the proxy drops every connection.
cut_after() {
  local _
  for _ in $(seq 1 1200); do
    if [ "$(accepted)" -ge "$1" ] 2>/dev/null; then
      kill -USR1 "$proxy_pid"
      return 0
    fi
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}
cut_after 4194304 || fail "the first piece was not taken"
cut_after 12582912 || fail "the third piece was not taken"
rc=0
wait "$client" || rc=$?
expect "the client finished" 0 "$rc"
expect_contains "the upload completed" '"event":"success"' client.out
expect_contains "stored under its name" '"outcome":"stored","storedName":"cgi.bin"' client.out
expect_contains "the upload URL is below the script's" "/cgi-bin/kelvo/api/resumable/" client.out
expect "one upload was created" 1 "$(grep -c '"method":"POST"' client.out)"
cuts=$(grep -c '^cut ' proxy.out || true)
expect "the proxy cut twice" 2 "$cuts"
heads=$(grep -c '"method":"HEAD","status":200' client.out || true)
((heads >= 1)) || fail "the client never asked for the offset after a cut"
expect_same_bytes "stored whole" cgi.bin "$data/uploads/cgi.bin"
expect "only the stored file" "cgi.bin" "$(find "$data/uploads" -maxdepth 1 -type f -printf '%f\n' | paste -sd' ')"

# A refused extension, its first bytes in the creation request: words at the creation,
# nothing stored.
printf 'MZ' >tool.exe
timeout 60 node "$lib/resumable_node.mjs" client --endpoint "http://127.0.0.1:$port/cgi-bin/kelvo/api/resumable/" \
  --file "$SCRATCH/tool.exe" --store "$SCRATCH/store-exe.json" --with-creation yes >refused.out || true
expect_contains "a refused extension: 422" '"event":"error"' refused.out
expect_contains "a refused extension: at the creation" '"method":"POST","status":422' refused.out
expect_missing "a refused extension: no piece sent" '"method":"PATCH"' refused.out
[ ! -e "$data/uploads/tool.exe" ] || fail "a refused extension: stored"
finish
