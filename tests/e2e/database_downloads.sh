#!/usr/bin/env bash
# Downloads of a large database row: a 100 MB file stored in the server's database comes
# back whole and in a range byte for byte, and 40 clients that read it slowly at once keep
# the server's peak memory far below one copy of the row per client: the row is read from
# the database a piece at a time while it is sent, never whole.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

readers=40
size=100000000
# What the downloads and 40 readers may add to a fresh server's peak: their pieces in flight (256 KiB each)
# and the database's own buffers, with room to spare; one row held whole would be 95 MiB.
margin_mib=64

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

head -c "$size" /dev/urandom >big.bin
start_server rows --store db
curl -sS -o up.json -H 'Accept: application/json' -F file1=@big.bin "${SERVER_URL}upload"
row=$(json up.json 'j.BLOBSQL.match(/id = (\d+)/)[1]')
stop_server "$SERVER_PID" || true

# A fresh process, so that its peak tells what the downloads alone cost.
start_server rows --store db
curl -sS -o /dev/null "${SERVER_URL}files"
before=$(peak_kib "$SERVER_PID")
curl -sS -o whole.bin "${SERVER_URL}files/db/$row"
expect_same_bytes "the whole row comes back" big.bin whole.bin
code=$(curl -sS -o part.bin -w '%{http_code}' -H 'Range: bytes=50000000-50999999' "${SERVER_URL}files/db/$row")
expect "a range of the row is partial content" 206 "$code"
dd if=big.bin of=want-part.bin bs=1000000 skip=50 count=1 status=none
expect_same_bytes "the range is those bytes of the row" want-part.bin part.bin
rm -f whole.bin

# Slow readers, each cut off after a few seconds: the test stays short, and every one of
# them is still reading while the others are.
pids=()
for i in $(seq 1 "$readers"); do
  curl -sS -o /dev/null --limit-rate 256K --max-time 4 "${SERVER_URL}files/db/$row" 2>/dev/null &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
after=$(peak_kib "$SERVER_PID")
grown=$(((after - before) / 1024))
echo "peak at start: $((before / 1024)) MiB; after a whole download, a range and $readers slow readers: $((after / 1024)) MiB"
if [ "$grown" -gt "$margin_mib" ]; then
  fail "$readers slow readers of a $size-byte row grew the peak by $grown MiB (more than $margin_mib)"
fi
curl -sS -o again.bin "${SERVER_URL}files/db/$row"
expect_same_bytes "the row still comes back whole after them" big.bin again.bin
finish
