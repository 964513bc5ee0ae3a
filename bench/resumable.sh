#!/usr/bin/env bash
# Resumable uploads (tus 1.0) side by side: one 100 MiB file uploaded in pieces of 5 MiB (one
# PATCH each), RUNS times to each server in turn (the runs interleaved, so that a change of
# the machine's load touches every server alike), by two clients: tus-js-client, and raw
# requests of Node's http module (each PATCH streamed from the file: the lighter client, so
# that the servers' own costs show); prints MB/s of each run, their median, and each
# server's peak memory.
#
#   kelvo         kelvo serve (the upload's working file synced before the rename, as stored
#                 files are)
#   kelvo-nosync  the same with --no-sync
#   tus           Node's http with @tus/server and @tus/file-store, one process
#                 (bench/peers/node/tus-server.mjs)
#
# Usage: bench/resumable.sh        (after bash bench/install-peers.sh and a release build)
# Environment: KELVO, SERVERS (subset of "kelvo kelvo-nosync tus"), CLIENTS (subset of
# "tus raw"), RUNS (default 5),
# SIZE (bytes, default 104857600), CHUNK (bytes, default 5242880), KELVO_BENCH_DIR.
set -euo pipefail
source "$(dirname "$0")/common.sh"

kelvo=$(find_kelvo)
for f in "$peers_dir/node/node_modules/@tus/server" "$peers_dir/node/node_modules/@tus/file-store" \
  "$peers_dir/node/node_modules/tus-js-client"; do
  [[ -e "$f" ]] || { echo "missing: $f; run bash bench/install-peers.sh first" >&2; exit 2; }
done
root=$(bench_root)
runs=${RUNS:-5}
size=${SIZE:-104857600}
chunk=${CHUNK:-5242880}
read -r -a servers <<<"${SERVERS:-kelvo kelvo-nosync tus}"
read -r -a clients <<<"${CLIENTS:-tus raw}"
((runs >= 1 && runs <= 20)) || { echo "RUNS from 1 to 20" >&2; exit 2; }

mkdir -p "$root"
work=$(mktemp -d "$root/resumable.XXXXXX")
pid=""
cleanup() {
  [[ -n "$pid" ]] && stop_server "$pid"
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT

file="$work/upload.bin"
head -c "$size" /dev/urandom >"$file"
sum=$(sha256sum <"$file")

# start SERVER DIR: starts it on a free loopback port; sets pid, endpoint and store (where
# its files land).
start() {
  local log="$work/$1.log"
  mkdir -p "$2"
  case "$1" in
    kelvo | kelvo-nosync)
      local sync=()
      [[ "$1" == kelvo-nosync ]] && sync=(--no-sync)
      "$kelvo" serve --listen 127.0.0.1:0 --data "$2" "${sync[@]}" >"$log" 2>&1 &
      pid=$!
      port=$(wait_line "$log" 'http://127\.0\.0\.1:[0-9]+' | sed 's|.*http://127\.0\.0\.1:\([0-9]*\).*|\1|')
      store="$2/uploads" ;;
    tus)
      node "$peers_dir/node/tus-server.mjs" 127.0.0.1 0 "$2/store" >"$log" 2>&1 &
      pid=$!
      port=$(wait_line "$log" '^tus-server: ' | sed 's|.*:\([0-9]*\)/$|\1|')
      store="$2/store" ;;
    *) echo "unknown server $1" >&2; exit 2 ;;
  esac
  wait_port "$port" 10 "$pid"
  endpoint="http://127.0.0.1:$port/api/resumable/"
}

results="$work/resumable.tsv"
: >"$results"
heading="kelvo: $kelvo ($(git -C "$repo_dir" log -1 --format='%h %s' 2>/dev/null || echo '?'))
machine: $(machine_line)
uptime: $(uptime)"
echo "$heading" >&2
for run in $(seq "$runs"); do
  for client in "${clients[@]}"; do
    for server in "${servers[@]}"; do
      start "$server" "$work/data-$server"
      out="$work/client.out"
      if ! timeout 300 node "$peers_dir/node/tus-upload.mjs" "$endpoint" "$file" "$chunk" "$client" >"$out" 2>&1; then
        echo "$server: the upload failed:" >&2
        cat "$out" >&2
        tail -n 5 "$work/$server.log" >&2
        exit 1
      fi
      peak=$(peak_kib "$pid")
      stop_server "$pid"
      pid=""
      line=$(grep '^upload:' "$out")
      declare -A u=()
      for pair in ${line#upload: }; do u[${pair%%=*}]=${pair#*=}; done
      stored="$store/${u[stored]}"
      [[ -f "$stored" && "$(sha256sum <"$stored")" == "$sum" ]] ||
        { echo "$server: the stored file $stored is not the upload" >&2; exit 1; }
      mbps=$(awk -v b="$size" -v s="${u[seconds]}" 'BEGIN { printf "%.1f", b / s / 1e6 }')
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$server" "$run" "$mbps" "${u[seconds]}" "${u[patches]}" "$peak" \
        "$client" >>"$results"
      printf 'run %s %-4s %-13s %7s MB/s  %s s  %s PATCHes  peak %s MiB\n' "$run" "$client" "$server" "$mbps" \
        "${u[seconds]}" "${u[patches]}" "$((peak / 1024))" >&2
      rm -rf "$work/data-$server"
    done
  done
done
cp "$results" "$root/resumable-latest.tsv"

echo "$heading"
echo "uptime at the end: $(uptime)"
echo
echo "one upload of $size bytes at a time, PATCHes of $chunk bytes, $runs runs; clients: tus-js-client" \
  "$(node -p "require('$peers_dir/node/node_modules/tus-js-client/package.json').version"), raw (Node's http):"
echo
awk -F'\t' -v order="${servers[*]}" -v corder="${clients[*]}" '
function median(list,   n, a, i, j, t) {
  n = split(list, a, " ")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
BEGIN {
  n = split(order, s, " ")
  nc = split(corder, c, " ")
  cname["tus"] = "tus-js-client"; cname["raw"] = "raw"
  name["kelvo"] = "kelvo serve"; name["kelvo-nosync"] = "kelvo serve --no-sync"
  name["tus"] = "Node + @tus/server (1 process)"
}
{
  k = $7 SUBSEP $1
  runs[k] = runs[k] (runs[k] == "" ? "" : ", ") $3; all[k] = all[k] " " $3; peak[k] = $6 > peak[k] ? $6 : peak[k]
}
END {
  print "| client | server | MB/s, each run | median MB/s | peak memory |"
  print "|---|---|---|---|---|"
  for (j = 1; j <= nc; j++) for (i = 1; i <= n; i++) if ((c[j] SUBSEP s[i]) in runs) {
    k = c[j] SUBSEP s[i]
    printf "| %s | %s | %s | %.1f | %d MiB |\n", cname[c[j]], name[s[i]], runs[k], median(all[k]), peak[k] / 1024
  }
}' "$results"
