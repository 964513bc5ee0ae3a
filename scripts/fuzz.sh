#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer (plus AddressSanitizer and UBSan)
# and runs them.
#   scripts/fuzz.sh [SECONDS]              each target for SECONDS (default 30), one after
#                                          the other: the short run of the test command
#   scripts/fuzz.sh --campaign [SECONDS]   each target for SECONDS (default 3600) on
#                                          KELVO_FUZZ_WORKERS processes (default 4), its
#                                          corpus kept in build/fuzz/corpus/TARGET; writes
#                                          build/fuzz/campaign.md, the table of fuzz/README.md
# KELVO_JOBS caps the parallel compiles; KELVO_FUZZ_TARGETS="walk cgi" picks targets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
campaign=0
if [ "${1:-}" = "--campaign" ]; then
  campaign=1
  shift
fi
seconds=${1:-$([ "$campaign" = 1 ] && echo 3600 || echo 30)}
workers=${KELVO_FUZZ_WORKERS:-4}
out=build/fuzz
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
  -Isrc -Ihosts -Itools -Itests $(pkg-config --cflags libpq libdivsufsort)
  -include "$out/fuzz_defines.h")
# The hosts create the component's objects from a server library; the fuzz targets create
# theirs in process, and the CGI target's uploads find no library (429).
printf '%s\n' '#define KELVO_BUILT_LIBRARY "/nonexistent/libkelvo.so"' \
  '#define KELVO_INSTALLED_LIBRARY "nonexistent"' >"$out/fuzz_defines.h.new"
cmp -s "$out/fuzz_defines.h.new" "$out/fuzz_defines.h" || mv "$out/fuzz_defines.h.new" "$out/fuzz_defines.h"
rm -f "$out/fuzz_defines.h.new"
# Nor a registered one: the fuzzers read a registry of their own, which stays empty.
export KELVO_REGISTRY=$root/$out/registry.json

# The web assets become a source, as the build makes them.
assets=$(cd hosts/web/assets && ls | sort | paste -sd, -)
cmake -DSOURCE_DIR="$root/hosts/web/assets" -DOUTPUT="$root/$out/embedded_assets.cpp" \
  -DASSETS="$assets" -P hosts/web/embed_assets.cmake
# The Windows binding builds only into kelvo.dll, with the mingw-w64 compilers.
mapfile -t sources < <({ find src hosts/page hosts/web -name '*.cpp' -not -path '*/win32/*' \
  -not -path '*/windows/*'; echo tools/kelvo/cgi_adapter.cpp; echo hosts/http/request_framing.cpp
  echo "$out/embedded_assets.cpp"; } | sort)
# One object per source, compiled in parallel; only the ones older than their source.
export out
printf '%s\n' "${sources[@]}" | xargs -P "${KELVO_JOBS:-$(nproc)}" -I{} sh -c '
  o="$out/obj/$(echo "{}" | tr / _).o"
  [ "$o" -nt "{}" ] || clang++ '"${flags[*]}"' -c "{}" -o "$o"'
# Objects of sources that have gone. (A set, not a pipe into `grep -q`: under pipefail the
# writer's SIGPIPE when grep stops early would take away an object that is still wanted.)
declare -A wanted
for s in "${sources[@]}"; do
  wanted["${s//\//_}.o"]=1
done
for o in "$out"/obj/*.o; do
  [ -n "${wanted[$(basename "$o")]:-}" ] || rm -f "$o"
done

targets=${KELVO_FUZZ_TARGETS:-walk raw_request cgi connection_string page_script byte_range settings_query http_framing tus_headers}
for t in $targets; do
  clang++ "${flags[@]}" -fsanitize=fuzzer "fuzz/${t}_fuzz.cpp" "$out"/obj/*.o -o "$out/${t}_fuzz" \
    -lsqlite3 -lpq -ldivsufsort -lcrypto -ldl -lpthread
done

# Seeds: fuzz/corpus/TARGET/ when there is one.
seed() {
  mkdir -p "$out/corpus/$1"
  if [ -d "fuzz/corpus/$1" ]; then cp -n fuzz/corpus/"$1"/* "$out/corpus/$1/" 2>/dev/null || true; fi
}

if [ "$campaign" = 0 ]; then
  status=0
  for t in $targets; do
    seed "$t"
    echo "fuzz: $t for ${seconds} s"
    if ! (cd "$out" && "./${t}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 "corpus/$t" >"$t.log" 2>&1); then
      status=1
      tail -n 40 "$out/$t.log"
      echo "FAILED: fuzz target $t (log: $out/$t.log)"
    else
      tail -n 1 "$out/$t.log"
    fi
  done
  exit "$status"
fi

# The campaign: each target on $workers processes, one target after the other. Each
# target's row is kept, so targets run by separate calls end up in one table.
table="$out/campaign.md"
for t in $targets; do
  seed "$t"
  mkdir -p "$out/campaign/$t"
  rm -f "$out/campaign/$t"/fuzz-*.log
  (cd "$out/campaign/$t" && "../../${t}_fuzz" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -jobs="$workers" -workers="$workers" \
    "../../corpus/$t" >/dev/null 2>&1) || true
  logs=("$out/campaign/$t"/fuzz-*.log)
  execs=$(cat "${logs[@]}" | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  cov=$(cat "${logs[@]}" | awk '{for (i = 1; i < NF; i++) if ($i == "cov:" && $(i+1) > c) c = $(i+1)} END {print c + 0}')
  ft=$(cat "${logs[@]}" | awk '{for (i = 1; i < NF; i++) if ($i == "ft:" && $(i+1) > c) c = $(i+1)} END {print c + 0}')
  corpus=$(ls "$out/corpus/$t" | wc -l)
  findings=$(ls "$out/campaign/$t" | grep -cE '^(crash|leak|timeout|oom|slow-unit)-' || true)
  echo "| $t | $seconds x $workers | $execs | $cov | $ft | $corpus | $findings |" >"$out/campaign/$t.row"
done
{
  echo "| Target | Seconds x processes | Executions | Coverage (edges) | Features | Corpus | Findings |"
  echo "|---|---|---|---|---|---|---|"
  cat "$out"/campaign/*.row
} >"$table"
cat "$table"
