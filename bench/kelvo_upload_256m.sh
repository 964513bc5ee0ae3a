#!/usr/bin/env bash
# One 256 MiB file part through `kelvo upload` under /usr/bin/time -v: wall time and peak
# memory, next to the time `cp` takes to write the same bytes into the same directory
# (the physical limit). Usage: bench/kelvo_upload_256m.sh [KELVO] [DIR]
#   KELVO  the kelvo binary (default: build/release/kelvo, else build/kelvo)
#   DIR    where the body and the stored files go (default: a new directory in /dev/shm,
#          else in $TMPDIR); removed at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
kelvo="${1:-}"
if [[ -z "$kelvo" ]]; then
  for candidate in "$here/build/release/kelvo" "$here/build/kelvo"; do
    [[ -x "$candidate" ]] && { kelvo="$candidate"; break; }
  done
fi
[[ -x "$kelvo" ]] || { echo "no kelvo binary (give it as the first argument)" >&2; exit 2; }

base="${2:-}"
if [[ -z "$base" ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then base=/dev/shm; else base="${TMPDIR:-/tmp}"; fi
fi
work="$(mktemp -d "$base/kelvo-upload-256m.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive/up" "$work/cp"

size=$((256 * 1024 * 1024))
boundary="----KelvoBench256m7MA4YWxkTrZu0gW"
data="$work/data.bin"
body="$work/body.bin"
head -c "$size" /dev/urandom >"$data"
{
  printf -- '--%s\r\nContent-Disposition: form-data; name="file1"; filename="C:\\docs\\big.bin"\r\n' "$boundary"
  printf 'Content-Type: application/octet-stream\r\n\r\n'
  cat "$data"
  printf -- '\r\n--%s--\r\n' "$boundary"
} >"$body"
body_bytes=$(stat -c %s "$body")

# Reads the two figures out of the report of /usr/bin/time -v.
figures() {
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$1")
  # m:ss.ss or h:mm:ss to seconds
  seconds=$(awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f", s }' <<<"$wall")
  echo "$seconds $rss"
}

# Warm the page cache for the body; every timed run starts with no dirty pages, so that
# none pays for the writeback of what ran before it.
cat "$body" "$data" >/dev/null
sync
/usr/bin/time -v cp "$data" "$work/cp/big.bin" 2>"$work/cp.time"
rm -f "$work/cp/big.bin"
sync
/usr/bin/time -v "$kelvo" upload --body "$body" --content-type "multipart/form-data; boundary=$boundary" \
  --drive "C=$work/drive" --set 'UpLoadPath=C:\up' --call FileExtensionList \
  >"$work/report.json" 2>"$work/kelvo.time"
sync
/usr/bin/time -v cp "$data" "$work/cp/big.bin" 2>"$work/cp.time"

stored="$work/drive/up/big.bin"
if ! cmp -s "$data" "$stored"; then
  echo "the stored file differs from the data sent; report:" >&2
  head -c 2000 "$work/report.json" >&2
  exit 1
fi

read -r k_wall k_rss < <(figures "$work/kelvo.time")
read -r c_wall c_rss < <(figures "$work/cp.time")
awk -v kw="$k_wall" -v kr="$k_rss" -v cw="$c_wall" -v cr="$c_rss" -v body="$body_bytes" -v dir="$base" 'BEGIN {
  mib = 1048576
  printf "directory:            %s\n", dir
  printf "body:                 %.1f MiB (one file part of 256 MiB)\n", body / mib
  printf "kelvo upload:         %.3f s wall, %.1f MiB/s, peak RSS %.1f MiB\n", kw, body / mib / kw, kr / 1024
  printf "cp of the same bytes: %.3f s wall, %.1f MiB/s, peak RSS %.1f MiB\n", cw, 256 / cw, cr / 1024
  printf "speed vs cp:          %.2f (target >= 0.80)\n", (body / mib / kw) / (256 / cw)
  printf "peak RSS - body:      %.1f MiB (target < 48 MiB)\n", kr / 1024 - body / mib
}'
