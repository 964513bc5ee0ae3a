#!/usr/bin/env bash
# The system calls the release build makes per stored file, counted with strace on
# `kelvo upload` of N and of 2N new files of 4 KiB: every call that names the upload
# directory or a file in it (by path or, with -y, by descriptor), the difference divided
# by N. At most 6 with --no-sync (lstat, openat, write, fstat, close, renameat2); synced,
# one fsync more per file, and the directory's open, fsync and close once per upload.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
command -v strace >/dev/null || { echo "write_calls.sh: strace is missing (scripts/install-deps.d/e2e.sh)" >&2; exit 1; }
cd "$SCRATCH"

# body FILE N: N file parts of 4 KiB under distinct names.
body() {
  local out=$1 n=$2 i
  head -c 4096 /dev/urandom >four.bin
  : >"$out"
  for i in $(seq 1 "$n"); do
    printf -- '--b\r\nContent-Disposition: form-data; name="f%d"; filename="f%d.bin"\r\n\r\n' "$i" "$i" >>"$out"
    cat four.bin >>"$out"
    printf '\r\n' >>"$out"
  done
  printf -- '--b--\r\n' >>"$out"
}

# calls N [FLAGS...]: the calls that touch the upload directory during one upload of N files.
calls() {
  local n=$1
  shift
  rm -rf drive && mkdir -p drive/up
  strace -f -qq -y -o trace.txt "$KELVO" upload --body "body-$n.bin" \
    --content-type 'multipart/form-data; boundary=b' --drive "C=$SCRATCH/drive" \
    --set 'UpLoadPath=C:\up' --call FileExtensionList "$@" >report.json
  expect "$n files stored" "$n" "$(json report.json 'j.NumOfUploadedFiles')"
  grep -c -- "$SCRATCH/drive/up" trace.txt
}

n=100
body "body-$n.bin" $n
body "body-$((2 * n)).bin" $((2 * n))

unsynced_n=$(calls $n --no-sync)
unsynced_2n=$(calls $((2 * n)) --no-sync)
expect "no fsync with --no-sync" 0 "$(grep -c '^[0-9]* *fsync(' trace.txt || true)"
per_file=$(((unsynced_2n - unsynced_n) / n))
echo "write_calls.sh: $per_file calls per stored file with --no-sync ($unsynced_n for $n files, $unsynced_2n for $((2 * n)))"
[ "$per_file" -le 6 ] || fail "at most 6 calls per stored file with --no-sync, not $per_file"
expect "calls per file, no sync" 0 "$(((unsynced_2n - unsynced_n) % n))"

synced_n=$(calls $n)
synced_2n=$(calls $((2 * n)))
per_file=$(((synced_2n - synced_n) / n))
echo "write_calls.sh: $per_file calls per stored file synced ($synced_n for $n files, $synced_2n for $((2 * n)))"
[ "$per_file" -le 7 ] || fail "at most 7 calls per stored file synced, not $per_file"
expect "one fsync per file and one of the directory" $((2 * n + 1)) "$(grep -c 'fsync(' trace.txt)"
expect "the directory synced once, after the last rename" "fsync" \
  "$(grep -E 'renameat2|fsync\([0-9]+<[^>]*/up>' trace.txt | tail -1 | sed 's/^[0-9 ]*\(fsync\).*/\1/')"
expect "the directory's own calls once per upload" 3 "$((synced_n - n * per_file - (unsynced_n - n * 6)))"
finish
