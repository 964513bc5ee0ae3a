#!/usr/bin/env bash
# Upload servers under the same load, side by side in one run: each receives 1 MiB
# uploads (one file part of 1 MiB and one field) from wrk over CONNECTIONS connections
# (default 32) for DURATION seconds (default 10) on loopback, every file stored under a
# name of its own; prints requests per second for each. Then one 90 MB field value
# through kelvo serve: time and the server's peak memory (JSON, HTML, and four at once).
#
#   kelvo   kelvo serve --threads 8 (it answers the result page and closes each connection)
#   kelvo-nosync  the same with --no-sync (stored files not synced before the answer)
#   go      net/http, each part streamed to disk (bench/peers/go/http-server), GOMAXPROCS=8
#   php     PHP's built-in server with PHP_CLI_SERVER_WORKERS=8, $_FILES moved into place
#   node    Node's http with busboy, one process (bench/peers/node/busboy-server.js)
#   bare    the ceiling: reads each body and writes it to a file unparsed, a thread per
#           connection (bench/peers/bare/bare_server.c)
#
# Stored files older than a second are deleted while the load runs, so that the disk
# space stays bounded; every server pays the same for that.
#
# Usage: bench/server_load.sh       (after bash bench/install-peers.sh and a release build)
# Environment: KELVO, SERVERS (subset of "kelvo kelvo-nosync go php node bare"), DURATION, CONNECTIONS,
# LOAD_THREADS (wrk's threads, default 4), ROUNDS (default 1: each round runs every server
# once, in turn), CLOSE=1 (every client asks for one request per connection),
# LARGE=0 (skip the 90 MB part), LOAD=0 (the 90 MB part alone), LARGE_MODES (a subset of
# "json html kept four"), KELVO_BENCH_DIR.
set -euo pipefail
source "$(dirname "$0")/common.sh"

kelvo=$(find_kelvo)
require_peers
root=$(bench_root)
duration=${DURATION:-10}
connections=${CONNECTIONS:-32}
load_threads=${LOAD_THREADS:-4}
rounds=${ROUNDS:-1}
read -r -a servers <<<"${SERVERS:-kelvo go php node bare}"
((duration <= 60 && connections <= 256)) || { echo "DURATION at most 60 s, CONNECTIONS at most 256" >&2; exit 2; }

work=$(mktemp -d "$root/load.XXXXXX")
pid=""
cleaner=""
cleanup() {
  [[ -n "$cleaner" ]] && { kill "$cleaner" 2>/dev/null || true; wait "$cleaner" 2>/dev/null || true; }
  [[ -n "$pid" ]] && stop_group "$pid"
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT

# Servers run in sessions of their own, so that one kill of the group ends a server and
# any workers it forked.
stop_group() {
  kill -- "-$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -9 -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The peaks of a server's processes (a forking server's workers too), added up.
group_peak_kib() {
  local total=0 p
  for p in $(pgrep -g "$1" || true); do total=$((total + $(peak_kib "$p"))); done
  echo "$total"
}

boundary="----KelvoLoad7MA4YWxkTrZu0gW"
content_type="multipart/form-data; boundary=$boundary"
body="$work/load1m.body"
{
  printf -- '--%s\r\nContent-Disposition: form-data; name="note"\r\n\r\none upload of 1 MiB\r\n' "$boundary"
  printf -- '--%s\r\nContent-Disposition: form-data; name="file1"; filename="upload.bin"\r\n' "$boundary"
  printf 'Content-Type: application/octet-stream\r\n\r\n'
  head -c $((1 << 20)) /dev/urandom
  printf -- '\r\n--%s--\r\n' "$boundary"
} >"$body"

# start SERVER DIR: starts it on a free loopback port; sets pid, port and store (where
# its files land).
start() {
  local log="$work/$1.log"
  store="$2"
  mkdir -p "$store"
  case "$1" in
    kelvo | kelvo-nosync)
      local sync=()
      [[ "$1" == kelvo-nosync ]] && sync=(--no-sync)
      # Every load client comes from 127.0.0.1: the share of one address is the whole load.
      setsid "$kelvo" serve --listen 127.0.0.1:0 --threads 8 --connections-per-address 256 \
        --data "$2" "${sync[@]}" >"$log" 2>&1 &
      pid=$!
      port=$(wait_line "$log" 'http://127\.0\.0\.1:[0-9]+' | sed 's|.*http://127\.0\.0\.1:\([0-9]*\).*|\1|')
      store="$2/uploads" ;;
    go)
      GOMAXPROCS=8 setsid "$peer_bin/http-server" 127.0.0.1:0 "$2" >"$log" 2>&1 &
      pid=$!
      port=$(wait_line "$log" '^listening on' | sed 's/.*://') ;;
    php)
      mkdir -p "$work/phptmp"
      # shellcheck disable=SC2046
      PHP_CLI_SERVER_WORKERS=8 KELVO_BENCH_STORE="$2" KELVO_BENCH_PAGE=upload.php \
        start_php port pid "$log" $(php_flags "$work/phptmp") "$peers_dir/php/router.php" ;;
    node)
      setsid node "$peers_dir/node/busboy-server.js" 127.0.0.1 0 "$2" >"$log" 2>&1 &
      pid=$!
      port=$(wait_line "$log" '^listening on' | sed 's/.*://') ;;
    bare)
      setsid "$peer_bin/bare_server" 127.0.0.1 0 "$2" >"$log" 2>&1 &
      pid=$!
      port=$(wait_line "$log" '^listening on' | sed 's/.*://') ;;
    *) echo "unknown server $1" >&2; exit 2 ;;
  esac
  wait_port "$port"
}

# One upload with curl first: the server must answer 200 and store the file whole.
check_upload() {
  local code
  code=$(curl -sS -o "$work/answer" -w '%{http_code}' -H "Content-Type: $content_type" -H 'Expect:' \
    --data-binary "@$body" "http://127.0.0.1:$port/upload?ServerName1=check.bin")
  if [[ "$code" != 200 ]] || [[ -z "$(find "$store" -type f -size +1000k -print -quit)" ]]; then
    echo "$1: the check upload failed (HTTP $code); answer:" >&2
    head -c 600 "$work/answer" >&2
    return 1
  fi
  find "$store" -type f -delete
}

# Deletes stored files older than a second until it is killed.
clean_loop() {
  while sleep 1; do
    find "$1" -type f ! -newermt "@$(($(date +%s) - 1))" -delete 2>/dev/null || true
  done
}

results="$work/load.tsv"
: >"$results"
heading="kelvo: $kelvo ($(git -C "$repo_dir" log -1 --format='%h %s' 2>/dev/null || echo '?'))
machine: $(machine_line)"
echo "$heading" >&2
((${LOAD:-1} == 1)) || rounds=0
for round in $(seq "$rounds"); do
  for server in "${servers[@]}"; do
    start "$server" "$work/data-$server"
    check_upload "$server"
    clean_loop "$store" &
    cleaner=$!
    overflows=$(listen_overflows)
    KELVO_LOAD_BODY="$body" KELVO_LOAD_CONTENT_TYPE="$content_type" KELVO_LOAD_CLOSE="${CLOSE:-0}" \
      timeout $((duration + 30)) wrk -t "$load_threads" -c "$connections" -d "${duration}s" --timeout 10s \
      -s "$peers_dir/wrk/upload.lua" "http://127.0.0.1:$port/upload" >"$work/wrk.out" 2>&1 || true
    overflows=$(($(listen_overflows) - overflows))
    kill "$cleaner" 2>/dev/null || true
    wait "$cleaner" 2>/dev/null || true
    cleaner=""
    peak=$(group_peak_kib "$pid")
    stop_group "$pid"
    pid=""
    line=$(grep '^load:' "$work/wrk.out" || true)
    [[ -n "$line" ]] || { echo "$server: wrk gave no figures:" >&2; cat "$work/wrk.out" >&2; continue; }
    declare -A w=()
    for pair in ${line#load: }; do w[${pair%%=*}]=${pair#*=}; done
    rps=$(awk -v r="${w[requests]}" -v d="${w[duration_us]}" 'BEGIN { printf "%.0f", r / (d / 1e6) }')
    # A server that closes each connection without saying so shows as read errors of
    # requests that were answered; only statuses and time-outs are failures.
    errors=$((w[status] + w[timeout]))
    socket_errors=$((w[connect] + w[read] + w[write]))
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$server" "$round" "$rps" "${w[requests]}" "$errors" "$peak" \
      "$socket_errors" "$overflows" >>"$results"
    printf 'round %s %-6s %6s req/s  %6s requests  %s failed  socket errors: %s connect, %s read, %s write  accept queue overflows %s  peak %s MiB\n' \
      "$round" "$server" "$rps" "${w[requests]}" "$errors" "${w[connect]}" "${w[read]}" "${w[write]}" "$overflows" \
      "$((peak / 1024))" >&2
    ((errors == 0)) || { echo "$server: the log ends:" >&2; tail -n 5 "$work/$server.log" >&2; }
    rm -rf "$work/data-$server" "$work/phptmp"
  done
done
cp "$results" "$root/server-load-latest.tsv"

echo "$heading"
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "1 MiB uploads (one file, one field), $connections connections, ${duration} s, wrk -t $load_threads$([[ ${CLOSE:-0} == 1 ]] && echo ', one request per connection'):"
echo
awk -F'\t' -v order="${servers[*]}" '
function median(list,   n, a, i, j, t) {
  n = split(list, a, " ")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
BEGIN {
  n = split(order, s, " ")
  name["kelvo"] = "kelvo serve (8 threads)"; name["go"] = "Go net/http (GOMAXPROCS=8)"
  name["kelvo-nosync"] = "kelvo serve --no-sync (8 threads)"
  name["php"] = "PHP built-in server (8 workers)"; name["node"] = "Node + busboy (1 process)"
  name["bare"] = "bare receive-and-write loop"
}
{
  rps[$1] = rps[$1] (rps[$1] == "" ? "" : ", ") $3; all[$1] = all[$1] " " $3; at[$1, $2] = $3; rounds[$2] = 1
  err[$1] += $5; sock[$1] += $7; over[$1] += $8; peak[$1] = $6 > peak[$1] ? $6 : peak[$1]
}
END {
  # kelvo against each server within each round (the two ran a minute apart at most),
  # then the median of those ratios.
  for (i = 1; i <= n; i++) for (r in rounds) if (((s[i], r) in at) && (("kelvo", r) in at) && at[s[i], r] > 0)
    ratio[s[i]] = ratio[s[i]] " " at["kelvo", r] / at[s[i], r]
  printf "| server | req/s (each round) | median | failed | socket errors | accept queue overflows | peak RSS | kelvo / this (median of rounds) |\n"
  printf "|---|---|---|---|---|---|---|---|\n"
  for (i = 1; i <= n; i++) {
    k = s[i]; if (!(k in rps)) continue
    printf "| %s | %s | %.0f | %d | %d | %d | %.0f MiB |", name[k], rps[k], median(all[k]), err[k], sock[k], over[k], peak[k] / 1024
    if (k != "kelvo" && (k in ratio)) printf " %.2f |\n", median(ratio[k]); else printf " |\n"
  }
}' "$results"

[[ "${LARGE:-1}" == 1 ]] || exit 0

# One 90 MB field value through kelvo serve: a fresh server each time; its peak before
# (after one small upload, so that everything it loads is loaded) and after.
bash "$bench_dir/bodies.sh" "$root/bodies" >/dev/null
# shellcheck source=/dev/null
source "$root/bodies/value90m.meta"
large="$root/bodies/value90m.body"
large_bytes=$(stat -c %s "$large")
echo
echo "One field of $large_bytes bytes through kelvo serve (peak RSS of the server):"
echo
echo "| answer | time | peak before | peak after | growth | growth / body |"
echo "|---|---|---|---|---|---|"
# The HTML answer as the upload page's script asks for it (a browser's own form post is
# sent on to a kept result instead: "kept").
post_large() {  # ACCEPT OUT [HEADER]
  curl -sS -f -o "$2" -H "Accept: $1" -H "Content-Type: $content_type" -H 'Expect:' \
    -H "${3:-X-Requested-With: XMLHttpRequest}" -X POST -T "$large" "http://127.0.0.1:$port/upload"
}
for mode in ${LARGE_MODES:-json html kept four}; do
  start kelvo "$work/data-large"
  curl -sS -f -o /dev/null -F note=warm "http://127.0.0.1:$port/upload"
  before=$(peak_kib "$pid")
  t0=$EPOCHREALTIME
  case "$mode" in
    json) post_large application/json "$work/answer.1" ;;
    html) post_large text/html "$work/answer.1" ;;
    kept) post_large text/html "$work/answer.1" "Sec-Fetch-Mode: navigate" ;;
    four)
      for i in 1 2 3 4; do post_large application/json "$work/answer.$i" & done
      wait_all=0
      for job in $(jobs -p); do
        [[ "$job" == "$pid" || "$job" == "$cleaner" ]] && continue
        wait "$job" || wait_all=1
      done
      ((wait_all == 0)) || echo "one of the four uploads failed" >&2 ;;
  esac
  t1=$EPOCHREALTIME
  after=$(peak_kib "$pid")
  [[ $mode == kept ]] || grep -q '"result":1}\]\|id="status">1<' "$work/answer.1" ||
    echo "$mode: the answer does not say status 1" >&2
  stop_group "$pid"
  pid=""
  rm -rf "$work/data-large" "$work"/answer.*
  label="$mode"
  [[ $mode == json ]] && label="JSON"
  [[ $mode == html ]] && label="HTML"
  [[ $mode == kept ]] && label="HTML, a browser's form post (303 to a kept result)"
  [[ $mode == four ]] && label="JSON, four at once"
  awk -v l="$label" -v t="$(seconds_between "$t0" "$t1")" -v b="$before" -v a="$after" -v n="$large_bytes" 'BEGIN {
    printf "| %s | %.2f s | %.0f MiB | %.0f MiB | %.0f MiB | %.2f |\n", l, t, b / 1024, a / 1024, (a - b) / 1024, (a - b) * 1024 / n
  }'
done
