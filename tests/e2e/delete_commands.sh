#!/usr/bin/env bash
# kelvo delete-file, delete-dir and attrib on a temporary drive C:, as an operator runs them.
set -euo pipefail
KELVO=${KELVO:?set KELVO to the kelvo binary}
root=$(mktemp -d)
trap 'chmod -R u+w "$root"; rm -rf "$root"' EXIT
mkdir -p "$root/c/up" "$root/c/t/sub/deeper" "$root/c/t2"
failures=0

expect() {  # expect WHAT WANTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    echo "  wanted: $2"
    echo "  got:    $3"
    failures=$((failures + 1))
  fi
}

for n in 1 2 3; do echo "$n" > "$root/c/up/$n.tmp"; done
echo keep > "$root/c/up/keep.txt"
expect "a pattern deletes its three files" "status: 1" \
  "$("$KELVO" delete-file --drive "C=$root/c" 'C:\up\*.tmp')"
expect "the other file stays" "keep.txt" "$(ls "$root/c/up")"
expect "a missing file" "status: 0" "$("$KELVO" delete-file --drive "C=$root/c" 'C:\up\no.txt')"

echo h > "$root/c/up/h.txt"
expect "attrib +h" "- H - -  C:\\up\\h.txt" "$("$KELVO" attrib --drive "C=$root/c" +h 'C:\up\h.txt')"
expect "a hidden file counts as missing" "status: 0" \
  "$(KELVO_DRIVE_C=$root/c "$KELVO" delete-file 'C:\up\h.txt')"
test -e "$root/c/up/h.txt" || { echo "FAIL: the hidden file went"; failures=$((failures + 1)); }

echo a > "$root/c/t/a.txt"
echo s > "$root/c/t/sub/deeper/s.txt"
echo r > "$root/c/t/sub/ro.txt"
"$KELVO" attrib --drive "C=$root/c" +h +s 'C:\t\sub\deeper\s.txt' >/dev/null
"$KELVO" attrib --drive "C=$root/c" +r 'C:\t\sub\ro.txt' >/dev/null
set +e
out=$("$KELVO" delete-dir --drive "C=$root/c" 'C:\t')
rc=$?
set -e
expect "a read-only file below refuses the tree" "status: -1
GetLastErrNum: -2147220504
GetLastErrSource: Calling RemoveDirectory API
GetLastErrDescription: Not able to delete the directory C:\\t" "$out"
expect "exit status after a failure" "1" "$rc"
test -e "$root/c/t/sub/ro.txt" || { echo "FAIL: the read-only file went"; failures=$((failures + 1)); }

"$KELVO" attrib --drive "C=$root/c" -r 'C:\t\sub\ro.txt' >/dev/null
expect "the tree goes once the file may" "status: 1" "$("$KELVO" delete-dir --drive "C=$root/c" 'C:\t\')"
test ! -e "$root/c/t" || { echo "FAIL: C:\\t is still there"; failures=$((failures + 1)); }

mkdir -p "$root/outside"
echo precious > "$root/outside/precious.txt"
ln -s "$root/outside" "$root/c/t2/link"
expect "a link inside is removed as an entry" "status: 1" \
  "$("$KELVO" delete-dir --drive "C=$root/c" 'C:\t2')"
expect "the link's target stays" "precious" "$(cat "$root/outside/precious.txt")"

[ "$failures" -eq 0 ] && echo "delete commands: ok"
[ "$failures" -eq 0 ]
