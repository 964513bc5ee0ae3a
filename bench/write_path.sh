#!/usr/bin/env bash
# The write path with syncing on and off, in one run: many-files (one body of 2,000 file
# parts of the same 4 KiB, as bench/bodies.sh's files2k) through `kelvo upload`, synced and
# with --no-sync, beside Go's mime/multipart reader writing each part with os.Create
# (bench/peers/go/multipart-read, which does not sync), RUNS times each, interleaved; the
# medians of the wall time; and the system calls per stored file of each kelvo flavour:
# every call that names the upload directory or a file in it under strace -y, divided by
# the 2,000 files (the directory's own calls, once per upload, included).
#
# Syncing costs nothing on tmpfs: set KELVO_BENCH_DIR to a directory on the disk whose
# cost you want to see (the default /dev/shm/kelvo-bench shows the write path alone).
#
# Usage: bench/write_path.sh   (after a release build; the Go peer from install-peers.sh)
# Environment: KELVO, RUNS (default 5), KELVO_BENCH_DIR.
set -euo pipefail
source "$(dirname "$0")/common.sh"

kelvo=$(find_kelvo)
[[ -x "$peer_bin/multipart-read" ]] || { echo "no $peer_bin/multipart-read: run bash bench/install-peers.sh" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is missing" >&2; exit 2; }
root=$(bench_root)
runs=${RUNS:-5}
files=2000
mkdir -p "$root"
work=$(mktemp -d "$root/write-path.XXXXXX")
trap 'rm -rf "$work"' EXIT

boundary="----KelvoBench7MA4YW"
content_type="multipart/form-data; boundary=$boundary"
body="$work/files2k.body"
head -c 4096 /dev/urandom >"$work/four.bin"
{
  for i in $(seq 0 $((files - 1))); do
    printf -- '--%s\r\nContent-Disposition: form-data; name="f%d"; filename="f%d.bin"\r\n' "$boundary" "$i" "$i"
    printf 'Content-Type: application/octet-stream\r\n\r\n'
    cat "$work/four.bin"
    printf '\r\n'
  done
  printf -- '--%s--\r\n' "$boundary"
} >"$body"

store="$work/drive/up"
fresh_store() { rm -rf "$work/drive" && mkdir -p "$store"; }

# run FLAVOUR: one run into a fresh directory; sets WALL (and RC).
run() {
  fresh_store
  case "$1" in
    synced | unsynced)
      local flags=()
      [[ "$1" == unsynced ]] && flags=(--no-sync)
      measure "$work/out" "$kelvo" upload --body "$body" --content-type "$content_type" \
        --drive "C=$work/drive" --script "$peers_dir/kelvo-page.json" "${flags[@]}" ;;
    go) measure "$work/out" "$peer_bin/multipart-read" "$body" "$boundary" "$store" ;;
  esac
  local stored
  stored=$(find "$store" -type f | wc -l)
  ((RC == 0 && stored == files)) || { echo "$1: exit $RC, $stored files stored" >&2; exit 1; }
}

# calls FLAVOUR: system calls per stored file, to two decimals.
calls() {
  fresh_store
  local flags=()
  [[ "$1" == unsynced ]] && flags=(--no-sync)
  strace -f -qq -y -o "$work/trace" "$kelvo" upload --body "$body" --content-type "$content_type" \
    --drive "C=$work/drive" --script "$peers_dir/kelvo-page.json" "${flags[@]}" >"$work/out"
  awk -v n="$(grep -c -- "$store" "$work/trace")" -v f="$files" 'BEGIN { printf "%.2f", n / f }'
}

echo "commit: $(git -C "$repo_dir" log -1 --format='%h %s' 2>/dev/null || echo '?')"
echo "machine: $(machine_line)"
echo "store: $work ($(df -T "$work" | awk 'NR == 2 { print $2 }'))"
declare -A times=()
for _ in $(seq "$runs"); do
  for flavour in unsynced synced go; do
    run "$flavour"
    times[$flavour]+="$WALL "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
spread() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
go_median=$(median "${times[go]}")
echo
echo "| many-files, $files x 4 KiB | median s | spread s | x Go | calls per stored file |"
echo "|---|---|---|---|---|"
for flavour in unsynced synced go; do
  m=$(median "${times[$flavour]}")
  ratio=$(awk -v a="$m" -v b="$go_median" 'BEGIN { printf "%.2f", a / b }')
  case "$flavour" in
    unsynced) label="kelvo upload --no-sync"; c=$(calls unsynced) ;;
    synced) label="kelvo upload (synced)"; c=$(calls synced) ;;
    go) label="Go mime/multipart + os.Create (no sync)"; c="" ;;
  esac
  echo "| $label | $m | $(spread "${times[$flavour]}") | $ratio | $c |"
done
