#!/usr/bin/env bash
# kill -9 of `kelvo serve` at random moments during uploads that replace same.bin (and six
# other stored files; the server runs with --on-conflict replace, since a new name replaces
# nothing) and would then fail on a refused part, so roll back: after each
# restart every one of these names holds its original, and no working file or kept copy is
# left. The start finishes what the killed upload's rollback would have done.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

cd "$SCRATCH"
data=$SCRATCH/site
uploads=$data/uploads
others="o1 o2 o3 o4 o5 o6"
mkdir -p originals new
printf 'the original same.bin\n' >originals/same.bin
printf 'a failed upload'"'"'s same.bin\n' >new/same.bin
for o in $others; do
  printf 'the original %s.bin\n' "$o" >"originals/$o.bin"
  head -c 12000000 /dev/zero | tr '\0' "${o:1:1}" >"new/$o.bin"
done
printf 'refused\n' >new/refused.exe
form=(-F "f=@new/same.bin;filename=same.bin")
for o in $others; do form+=(-F "$o=@new/$o.bin;filename=$o.bin"); done
form+=(-F "z=@new/refused.exe;filename=refused.exe")

leftovers() { find "$uploads" -maxdepth 1 -name '~kelvo-*' -printf '%f\n' | sort | paste -sd' '; }
kept_copies() { find "$uploads" -maxdepth 1 -name '~kelvo-*.undo' | wc -l; }

start_server site --ext bin --on-error remove --on-conflict replace
stop_server "$SERVER_PID" || true

kills=25
in_window=0
for round in $(seq 1 $kills); do
  cp originals/* "$uploads/"
  start_server site --ext bin --on-error remove --on-conflict replace
  curl -sS -o /dev/null "${form[@]}" "${SERVER_URL}upload" 2>/dev/null &
  client=$!
  # The component writes once the body is whole: wait for its first file, then a random
  # moment within the time its parts take to write.
  for i in $(seq 1 2000); do
    [ -n "$(leftovers)" ] && break
    kill -0 "$client" 2>/dev/null || break
    sleep 0.005
  done
  sleep "0.$(printf '%03d' $((RANDOM % 200)))"
  kill -9 "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  [ "$(kept_copies)" -gt 0 ] && in_window=$((in_window + 1))

  start_server site --ext bin --on-error remove --on-conflict replace
  for name in same.bin $(printf '%s.bin ' $others); do
    expect_same_bytes "round $round: $name holds its original" "originals/$name" "$uploads/$name"
  done
  expect "round $round: no working file or kept copy is left" "" "$(leftovers)"
  stop_server "$SERVER_PID" || true
done
echo "kill_during_rollback: $in_window of $kills kills left a replacement to undo"
[ "$in_window" -gt 0 ] || fail "no kill landed between a replacement and its rollback"
finish
