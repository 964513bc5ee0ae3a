#!/usr/bin/env bash
# Writes the request bodies that bench/compare.sh runs, each NAME.body with a NAME.meta
# beside it (its label, content type, boundary, and what a reader must find in it).
# Bodies that exist already are kept, so reruns cost nothing.
# Usage: bench/bodies.sh [DIR]      (default: $KELVO_BENCH_DIR/bodies, KELVO_BENCH_DIR
#                                    defaulting to /dev/shm/kelvo-bench, else /tmp/kelvo-bench)
#        bench/bodies.sh --names    (the body names, in table order)
set -euo pipefail

# Every body announces this boundary; small parts keep it short, as the part headers of a
# browser's form are, so that the per-part cost is what these bodies measure.
BOUNDARY="----KelvoBench7MA4YW"
NAMES=(file256m fields200k files2k dense32m field60 tiny1m dashruns distinct32m value90m)

if [[ "${1:-}" == "--names" ]]; then
  echo "${NAMES[@]}"
  exit 0
fi

default_root() {
  if [[ -n "${KELVO_BENCH_DIR:-}" ]]; then
    echo "$KELVO_BENCH_DIR"
  elif [[ -d /dev/shm && -w /dev/shm ]]; then
    echo /dev/shm/kelvo-bench
  else
    echo /tmp/kelvo-bench
  fi
}
dir="${1:-$(default_root)/bodies}"
mkdir -p "$dir"
delim="--$BOUNDARY"
ct="multipart/form-data; boundary=$BOUNDARY"

# meta NAME LABEL FIELDS FILES STATUS: what kelvo's Upload answers and what a parser that
# reads the announced boundary must count (-1: nothing to count, no closing line).
meta() {
  cat >"$dir/$1.meta" <<META
label='$2'
content_type='$ct'
boundary='$BOUNDARY'
want_fields=$3
want_files=$4
want_status=$5
META
}

# Random bytes of a given alphabet: /dev/urandom mapped through tr, 256 bytes to 256
# letters, so each letter's share is its share of SET (16 letters as tr escapes).
letters() {  # COUNT SET
  local set2=""
  for _ in $(seq 16); do set2+="$2"; done
  head -c "$1" /dev/urandom | tr '\000-\377' "$set2"
}

file_head() {  # FORM-NAME FILE-NAME
  printf -- '%s\r\nContent-Disposition: form-data; name="%s"; filename="%s"\r\nContent-Type: application/octet-stream\r\n\r\n' \
    "$delim" "$1" "$2"
}

# FIELDS COUNT VALUE-SIZE: COUNT fields f0, f1, ... with a value of VALUE-SIZE letters.
fields() {
  awk -v n="$1" -v size="$2" -v d="$delim" 'BEGIN {
    v = ""; for (i = 0; i < size; i++) v = v substr("abcdefghijklmnopqrstuvwxyz", i % 26 + 1, 1)
    for (i = 0; i < n; i++) printf "%s\r\nContent-Disposition: form-data; name=\"f%d\"\r\n\r\n%s\r\n", d, i, v
    printf "%s--\r\n", d
  }'
}

# What each body is: its label and what must be read from it (fields, files, kelvo's
# status; -1: a reader of the announced boundary finds nothing to count).
describe() {
  case "$1" in
    file256m) meta "$1" "one 256 MiB file" 0 1 1 ;;
    fields200k) meta "$1" "200,000 fields of 12 bytes" 200000 0 1 ;;
    files2k) meta "$1" "2,000 files of 4 KiB" 0 2000 1 ;;
    dense32m) meta "$1" "32 MiB dense in CR LF and \"--\"" 0 1 1 ;;
    field60) meta "$1" "one field of 60 bytes" 1 0 1 ;;
    tiny1m) meta "$1" "1,000,000 tiny fields" 1000000 0 1 ;;
    dashruns) meta "$1" "320,000 fallback lines of 32 dashes" -1 -1 -7 ;;
    distinct32m) meta "$1" "32 MiB of distinct ---- lines" -1 -1 -7 ;;
    value90m) meta "$1" "one field of 90 MB" 1 0 1 ;;
    *) echo "unknown body $1" >&2; return 2 ;;
  esac
}

generate() {
  case "$1" in
    file256m)
      file_head file1 big.bin; head -c $((256 << 20)) /dev/urandom; printf -- '\r\n%s--\r\n' "$delim" ;;
    fields200k) fields 200000 12 ;;
    files2k)
      local data
      data=$(mktemp "$dir/4k.XXXXXX")
      head -c 4096 /dev/urandom >"$data"
      for i in $(seq 1 2000); do file_head "file$i" "f$i.bin"; cat "$data"; printf '\r\n'; done
      printf -- '%s--\r\n' "$delim"
      rm -f "$data" ;;
    dense32m)
      # CR, LF and "-" make up three quarters of the data, so delimiter candidates and
      # partial matches ("\r\n--", "\r\n------K") are everywhere; no "e" follows, so the
      # delimiter itself never occurs.
      file_head file1 dense.bin; letters $((32 << 20)) '\r\r\r\n\n\n\055\055\055\055\055\055Kxxx'
      printf -- '\r\n%s--\r\n' "$delim" ;;
    field60) fields 1 60 ;;
    tiny1m) fields 1000000 2 ;;
    dashruns)
      # Parts under lines the content type does not announce, each a run of 32 dashes and
      # a number, no closing line: every part is a fallback, and the dashes are too dense
      # for a cheap index of "----" places. A reader of the announced boundary finds nothing.
      awk -v n=320000 'BEGIN {
        dashes = "--------------------------------"
        for (i = 0; i < n; i++)
          printf "%s%d\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\ndddddddddddddddd\r\n", dashes, 1000000 + i
      }' ;;
    distinct32m)
      # 32 MiB of lines of "----" and a number of eight digits, each followed by an empty
      # line, none recurring, no closing line: every other line is a fallback delimiter
      # that never occurs again, and the lines (one per 16 bytes) are too dense for the
      # index of runs of dashes.
      awk -v n=$(((32 << 20) / 16)) 'BEGIN {
        for (i = 0; i < n; i++) printf "----%08d\r\n\r\n", i
      }' ;;
    value90m)
      printf -- '%s\r\nContent-Disposition: form-data; name="big"\r\n\r\n' "$delim"
      letters 90000000 'abcdefghijklmnop'; printf -- '\r\n%s--\r\n' "$delim" ;;
  esac
}

for name in "${NAMES[@]}"; do
  describe "$name"
  if [[ ! -s "$dir/$name.body" ]]; then
    generate "$name" >"$dir/$name.body.tmp"
    mv "$dir/$name.body.tmp" "$dir/$name.body"
  fi
  printf '%-11s %12d bytes  %s\n' "$name" "$(stat -c %s "$dir/$name.body")" "$dir/$name.body"
done
