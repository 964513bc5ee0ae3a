#!/usr/bin/env bash
# kelvo upload and its peers over the same bodies, side by side in one run: each tool
# reads each body of bench/bodies.sh RUNS times (default 3, the runs interleaved so that
# a change in the machine's load touches every tool alike); the table shows medians of
# the wall time and of the peak resident memory, each tool's cost per byte against its
# own time for the 256 MiB file, and cp of the body as the limit. Prints markdown.
#
#   kelvo       kelvo upload --body with a page script: UpLoadPath, FileExtensionList,
#               Upload; its JSON report written to a file (bench/peers/kelvo-page.json)
#   php         PHP's built-in server (one process, started fresh for each run, not
#               timed) parses the POST into $_POST/$_FILES and moves the files; the same
#               POST to a server with enable_post_data_reading=0 and an empty script is
#               PHP's transport and is subtracted. Peak: the parsing server's VmHWM.
#   go          mime/multipart's reader over the body file (bench/peers/go/multipart-read)
#   busboy      busboy over a read stream of the body file (bench/peers/node)
#   formidable  formidable over a read stream of the body file (bench/peers/node)
#   cp          cp of the body file into the store directory
#   base        kelvo upload as above with another build, $KELVO_BASE (a before and after
#               in one run)
#
# Usage: bench/compare.sh            (after bash bench/install-peers.sh and a release build)
# Environment: KELVO (default build/release/kelvo), RUNS, BODIES and TOOLS (space
# separated subsets), KELVO_BENCH_DIR (work root, default /dev/shm/kelvo-bench),
# KELVO_BENCH_TIMEOUT (seconds per run, default 300).
# The body variables (label, content_type, boundary, want_*) come from NAME.meta.
# shellcheck disable=SC2154
set -euo pipefail
source "$(dirname "$0")/common.sh"

kelvo=$(find_kelvo)
require_peers
root=$(bench_root)
bodies_dir="$root/bodies"
bash "$bench_dir/bodies.sh" "$bodies_dir" >/dev/null
runs=${RUNS:-3}
read -r -a bodies <<<"${BODIES:-$(bash "$bench_dir/bodies.sh" --names)}"
read -r -a tools <<<"${TOOLS:-kelvo php go busboy formidable cp}"
for t in "${tools[@]}"; do
  [[ $t != base || -x "${KELVO_BASE:-}" ]] || { echo "TOOLS has base: set KELVO_BASE to a kelvo binary" >&2; exit 2; }
done

work=$(mktemp -d "$root/compare.XXXXXX")
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && stop_server "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT
store="$work/drive/up"
results="$work/results.tsv"
mkdir -p "$store" "$work/phptmp"

# count_line FILE: FIELDS FILES ERROR from a peer's "fields=N files=M ... [error=...]".
count_line() {
  local line
  line=$(grep -m1 '^fields=' "$1" 2>/dev/null || true)
  local f m e
  f=$(sed -n 's/^fields=\([0-9]*\).*/\1/p' <<<"$line")
  m=$(sed -n 's/.* files=\([0-9]*\).*/\1/p' <<<"$line")
  e=$(grep -c ' error=' <<<"$line" || true)
  echo "${f:--1} ${m:--1} ${e:-0}"
}

# check FIELDS FILES [ERROR]: sets OK (1 when the counts are the body's) and NOTE.
check() {
  OK=1
  NOTE=""
  if ((RC != 0)); then
    OK=0
    NOTE="exit $RC"
    ((RC == 124)) && NOTE="timeout"
    return
  fi
  if ((want_fields >= 0 && ($1 != want_fields || $2 != want_files))) || ((want_fields >= 0 && ${3:-0} > 0)); then
    OK=0
    NOTE="read $1 fields, $2 files"
  fi
}

# post_times PORT BODY COUNT OUT: COUNT POSTs of BODY, one after the other.
post_times() {
  for _ in $(seq "$3"); do
    timeout "${KELVO_BENCH_TIMEOUT:-300}" curl -sS -f -o "$4" -X POST -H "Content-Type: $content_type" \
      -H 'Expect:' -T "$2" "http://127.0.0.1:$1/upload" || return $?
  done
}

run_php() {  # BODY
  local port t0 t1 t2 t3 parse reps=1
  # On a small body the parse is a small difference of two times: the mean of 20 requests
  # to each server keeps the noise of one below it.
  (($(stat -c %s "$1") < 1000000)) && reps=20
  # shellcheck disable=SC2046
  KELVO_BENCH_STORE="$store" KELVO_BENCH_PAGE=upload.php \
    start_php port server_pid "$work/php.log" $(php_flags "$work/phptmp") "$peers_dir/php/router.php"
  t0=$EPOCHREALTIME
  RC=0
  post_times "$port" "$1" "$reps" "$work/out" 2>"$work/out.err" || RC=$?
  t1=$EPOCHREALTIME
  RSS=$(peak_kib "$server_pid")
  stop_server "$server_pid"
  # shellcheck disable=SC2046
  KELVO_BENCH_STORE="$store" KELVO_BENCH_PAGE=noop.php \
    start_php port server_pid "$work/php.log" $(php_flags "$work/phptmp") -d enable_post_data_reading=0 \
    "$peers_dir/php/router.php"
  t2=$EPOCHREALTIME
  post_times "$port" "$1" "$reps" /dev/null || RC=$?
  t3=$EPOCHREALTIME
  stop_server "$server_pid"
  server_pid=""
  parse=$(seconds_between "$t0" "$t1")
  WALL=$(awk -v p="$parse" -v n="$(seconds_between "$t2" "$t3")" -v r="$reps" 'BEGIN { printf "%.4f", (p - n) / r }')
  # shellcheck disable=SC2046
  check $(count_line "$work/out")
}

run_kelvo() {  # BODY [KELVO]
  measure "$work/out" "${2:-$kelvo}" upload --body "$1" --content-type "$content_type" \
    --drive "C=$work/drive" --script "$peers_dir/kelvo-page.json"
  local status fields files
  status=$(head -c 400 "$work/out" | grep -o '"result":-\?[0-9]\+' | tail -n 1 | cut -d: -f2 || true)
  fields=$( { grep -o '{"Name":' "$work/out" || true; } | wc -l)
  files=$(tail -c 2000 "$work/out" | grep -o '"NumOfUploadedFiles":[0-9]*' | cut -d: -f2 || true)
  check "$fields" "${files:--1}"
  if [[ "$status" != "$want_status" ]]; then
    OK=0
    NOTE="Upload answered ${status:-nothing}"
  fi
}

run_one() {  # TOOL BODY
  case "$1" in
    kelvo) run_kelvo "$2" ;;
    base) run_kelvo "$2" "$KELVO_BASE" ;;
    php) run_php "$2" ;;
    go)
      measure "$work/out" "$peer_bin/multipart-read" "$2" "$boundary" "$store"
      # shellcheck disable=SC2046
      check $(count_line "$work/out") ;;
    busboy)
      measure "$work/out" node "$peers_dir/node/busboy-read.js" "$2" "$content_type" "$store"
      # shellcheck disable=SC2046
      check $(count_line "$work/out") ;;
    formidable)
      measure "$work/out" node "$peers_dir/node/formidable-read.js" "$2" "$content_type" "$store"
      # shellcheck disable=SC2046
      check $(count_line "$work/out") ;;
    cp)
      measure "$work/out" cp "$2" "$store/"
      OK=$((RC == 0))
      NOTE="" ;;
    *) echo "unknown tool $1" >&2; exit 2 ;;
  esac
}

heading="kelvo: $kelvo ($(git -C "$repo_dir" log -1 --format='%h %s' 2>/dev/null || echo '?'))
machine: $(machine_line)"
echo "$heading" >&2
: >"$results"
for run in $(seq "$runs"); do
  for body in "${bodies[@]}"; do
    # shellcheck source=/dev/null
    source "$bodies_dir/$body.meta"
    size=$(stat -c %s "$bodies_dir/$body.body")
    for tool in "${tools[@]}"; do
      run_one "$tool" "$bodies_dir/$body.body"
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$body" "$tool" "$run" "$WALL" "$RSS" "$OK" "$size" "$NOTE" >>"$results"
      printf 'run %s %-10s %-10s %8.3f s %8d KiB%s\n' "$run" "$body" "$tool" "$WALL" "$RSS" \
        "$([[ $OK == 1 ]] || echo "  ($NOTE)")" >&2
      rm -rf "${store:?}"/* "$work/phptmp"/*
    done
  done
done

labels=""
for body in "${bodies[@]}"; do
  # shellcheck source=/dev/null
  source "$bodies_dir/$body.meta"
  labels+="$body=$want_fields=$label"$'\n'
done
cp "$results" "$root/compare-latest.tsv"
echo "$heading"
echo "runs: $runs, medians; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo

awk -F'\t' -v order="${bodies[*]}" -v tools="${tools[*]}" -v labels="$labels" '
function median(list,   n, a, i, j, t) {
  n = split(list, a, " ")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
# A difference of two times (PHP) can come out at or below zero on a tiny body.
function secs(t) { return t < 0.00005 ? "about 0" : t < 0.1 ? sprintf("%.1f ms", t * 1000) : sprintf("%.3f s", t) }
function bytes(n) { return n < 1e5 ? sprintf("%d B", n) : sprintf("%.1f MB", n / 1e6) }
function mib(k) { return sprintf("%.0f MiB", k / 1024) }
BEGIN {
  nb = split(order, body, " "); nt = split(tools, tool, " ")
  n = split(labels, l, "\n")
  for (i = 1; i <= n; i++) if (l[i] != "") {
    p = index(l[i], "="); b = substr(l[i], 1, p - 1); rest = substr(l[i], p + 1)
    p = index(rest, "="); readable[b] = substr(rest, 1, p - 1) + 0 >= 0; label[b] = substr(rest, p + 1)
  }
  name["kelvo"] = "kelvo"; name["base"] = "kelvo (base)"; name["php"] = "PHP"; name["go"] = "Go"; name["busboy"] = "busboy"; name["formidable"] = "formidable"; name["cp"] = "cp"
}
{
  k = $1 SUBSEP $2
  wall[k] = wall[k] " " $4; rss[k] = rss[k] " " $5; size[$1] = $7
  if (!($1 SUBSEP $2 in ok)) ok[k] = 1
  if ($6 != 1) { ok[k] = 0; note[k] = $8 }
}
END {
  for (b = 1; b <= nb; b++) for (t = 1; t <= nt; t++) { k = body[b] SUBSEP tool[t]; if (k in wall) { W[k] = median(wall[k]); R[k] = median(rss[k]) } }
  printf "| body | size |"; for (t = 1; t <= nt; t++) printf " %s |", name[tool[t]]; printf "\n|---|---|"
  for (t = 1; t <= nt; t++) printf "---|"; printf "\n"
  for (b = 1; b <= nb; b++) {
    printf "| %s | %s |", label[body[b]], bytes(size[body[b]])
    for (t = 1; t <= nt; t++) {
      k = body[b] SUBSEP tool[t]
      if (!(k in W)) { printf " |"; continue }
      cell = secs(W[k]); if (tool[t] != "cp") cell = cell ", " mib(R[k])
      if (!ok[k]) cell = cell " (" note[k] ")"
      printf " %s |", cell
    }
    printf "\n"
  }
  printf "\nCost per byte against the same tool on the 256 MiB file (1.0 = as cheap per byte; bodies of 1 MB and more):\n\n"
  printf "| body |"; for (t = 1; t <= nt; t++) printf " %s |", name[tool[t]]; printf "\n|---|"
  for (t = 1; t <= nt; t++) printf "---|"; printf "\n"
  for (b = 1; b <= nb; b++) {
    printf "| %s |", label[body[b]]
    for (t = 1; t <= nt; t++) {
      k = body[b] SUBSEP tool[t]; r = "file256m" SUBSEP tool[t]
      if ((k in W) && (r in W) && W[r] > 0 && size[body[b]] >= 1e6) printf " %.1f |", (W[k] / size[body[b]]) / (W[r] / size["file256m"]); else printf " |"
    }
    printf "\n"
  }
  printf "\nkelvo against the others in this run (time of the other / time of kelvo: above 1, kelvo is faster):\n\n"
  printf "| body | kelvo peak | peak / body | best peer | best peer / kelvo | Go / kelvo | cp / kelvo |\n|---|---|---|---|---|---|---|\n"
  for (b = 1; b <= nb; b++) {
    k = body[b] SUBSEP "kelvo"; if (!(k in W)) continue
    best = ""; for (t = 1; t <= nt; t++) {
      if (tool[t] == "kelvo" || tool[t] == "base" || tool[t] == "cp") continue
      p = body[b] SUBSEP tool[t]
      if ((p in W) && ok[p] && W[p] > 0 && (best == "" || W[p] < W[best])) { best = p; bestname = name[tool[t]] }
    }
    c = body[b] SUBSEP "cp"
    printf "| %s | %s |", label[body[b]], mib(R[k])
    if (size[body[b]] >= 1e6) printf " %.1f |", R[k] * 1024 / size[body[b]]; else printf " |"
    if (!readable[body[b]]) printf " (no peer reads such parts) | |"
    else if (best != "") printf " %s %s | %.2f |", bestname, secs(W[best]), W[best] / W[k]
    else printf " (no peer read it all) | |"
    g = body[b] SUBSEP "go"
    if ((g in W) && ok[g] && readable[body[b]]) printf " %.2f |", W[g] / W[k]; else printf " |"
    if (c in W) printf " %.2f |\n", W[c] / W[k]; else printf " |\n"
  }
}' "$results"
