#!/usr/bin/env bash
# kelvo serve under a fixed load, alone and beside hostile clients, on loopback: REQUESTS
# (default 4,000) uploads of 1 MiB over 32 connections (wrk, each thread stopping after its
# share), then the same while TRICKLERS (default 200) connections trickle a byte every
# 100 ms (half in their header section, half in a declared body of 100 MB), then 64
# connections at once each sending 8 MB of header lines. Prints the throughput, the
# latencies, the server's peak memory after each phase, and what became of the hostile
# clients. Every count and duration is fixed; nothing leaves the machine.
#
# Usage: bench/serve_limits.sh      (after bash bench/install-peers.sh and a release build)
# Environment: KELVO, REQUESTS, TRICKLERS, KELVO_BENCH_DIR.
set -euo pipefail
source "$(dirname "$0")/common.sh"

kelvo=$(find_kelvo)
command -v wrk >/dev/null && command -v node >/dev/null || { echo "needs wrk and node (bench/install-peers.sh)" >&2; exit 2; }
root=$(bench_root)
requests=${REQUESTS:-4000}
tricklers=${TRICKLERS:-200}
((requests <= 100000 && tricklers <= 240)) || { echo "REQUESTS at most 100000, TRICKLERS at most 240" >&2; exit 2; }
mkdir -p "$root"
work=$(mktemp -d "$root/limits.XXXXXX")
pid=""
cleaner=""
cleanup() {
  [[ -n "$cleaner" ]] && { kill "$cleaner" 2>/dev/null || true; wait "$cleaner" 2>/dev/null || true; }
  [[ -n "$pid" ]] && stop_server "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

boundary="----KelvoLimits7MA4YWxkTrZu0gW"
body="$work/load1m.body"
{
  printf -- '--%s\r\nContent-Disposition: form-data; name="note"\r\n\r\none upload of 1 MiB\r\n' "$boundary"
  printf -- '--%s\r\nContent-Disposition: form-data; name="file1"; filename="upload.bin"\r\n' "$boundary"
  printf 'Content-Type: application/octet-stream\r\n\r\n'
  head -c $((1 << 20)) /dev/urandom
  printf -- '\r\n--%s--\r\n' "$boundary"
} >"$body"

"$kelvo" serve --listen 127.0.0.1:0 --data "$work/data" >"$work/serve.log" 2>"$work/serve.err" &
pid=$!
port=$(wait_line "$work/serve.log" 'http://127\.0\.0\.1:[0-9]+' | sed 's|.*http://127\.0\.0\.1:\([0-9]*\).*|\1|')
wait_port "$port"
(while sleep 1; do find "$work/data/uploads" -type f ! -newermt "@$(($(date +%s) - 1))" -delete 2>/dev/null || true; done) &
cleaner=$!

# answered: the uploads the server has answered so far (its log has a line per answer).
answered() { grep -c '"POST /upload" ' "$work/serve.err" || true; }

# load NAME: REQUESTS uploads; prints one line of figures. Each wrk thread stops after its
# share; wrk itself waits out its -d, so the run is timed by the server's answers and wrk
# is told to finish (SIGINT) once they are all in.
load() {
  local threads=4 before started ended
  before=$(answered)
  started=$(date +%s%N)
  KELVO_LOAD_BODY="$body" KELVO_LOAD_CONTENT_TYPE="multipart/form-data; boundary=$boundary" \
    KELVO_LOAD_SHARE=$((requests / threads)) \
    wrk -t "$threads" -c 32 -d 240s --timeout 10s -s "$peers_dir/wrk/upload_count.lua" \
    "http://127.0.0.1:$port/upload" >"$work/wrk.out" 2>&1 &
  local load_pid=$!
  local deadline=$((SECONDS + 240))
  while (($(answered) - before < requests / threads * threads)) && ((SECONDS < deadline)); do
    sleep 0.05
  done
  ended=$(date +%s%N)
  kill -INT "$load_pid" 2>/dev/null || true
  wait "$load_pid" 2>/dev/null || true
  local line
  line=$(grep '^load:' "$work/wrk.out") || { cat "$work/wrk.out" >&2; return 1; }
  declare -A w=()
  for pair in ${line#load: }; do w[${pair%%=*}]=${pair#*=}; done
  local done_count=$(($(answered) - before))
  printf '| %s | %s | %.0f | %.1f ms | %.1f ms | %s | %s MiB |\n' "$1" "$done_count" \
    "$(awk -v r="$done_count" -v ns="$((ended - started))" 'BEGIN { print r / (ns / 1e9) }')" \
    "$(awk -v u="${w[p50_us]}" 'BEGIN { print u / 1000 }')" "$(awk -v u="${w[p99_us]}" 'BEGIN { print u / 1000 }')" \
    "$((w[status] + w[timeout]))" "$(($(peak_kib "$pid") / 1024))"
}

echo "kelvo: $kelvo ($(git -C "$repo_dir" log -1 --format='%h %s' 2>/dev/null || echo '?'))"
echo "machine: $(machine_line)"
echo
echo "| phase | requests | req/s | p50 | p99 | failed | server's peak so far |"
echo "|---|---|---|---|---|---|---|"
load "alone"
node "$peers_dir/node/trickle.js" "$port" "$tricklers" 100 45 >"$work/trickle.out" &
trickle=$!
sleep 1
load "beside $tricklers trickling connections"
probe_ms=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/" | awk '{ printf "%.1f", $1 * 1000 }')
wait "$trickle"
flood=$(node "$peers_dir/node/header_flood.js" "$port" 64 8)
echo
echo "- a page asked for while they trickled: answered in $probe_ms ms"
echo "- the trickling connections: $(sed 's/^trickle: //' "$work/trickle.out") (the header deadline is 10 s, the body's rate window 30 s)"
echo "- 64 connections each sending 8 MB of header lines at once: $(sed 's/^flood: //' <<<"$flood"); the server's peak after them: $(($(peak_kib "$pid") / 1024)) MiB"
