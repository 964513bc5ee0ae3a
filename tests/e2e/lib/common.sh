# Shared by the real-client tests: a scratch directory, `kelvo serve` started on a free
# loopback port, checks that count failures, and a cleanup that stops every server the
# test started (by its process id) and removes the scratch directory.
# Source it from a test:  . "$(dirname "$0")/lib/common.sh"

KELVO=${KELVO:?set KELVO to the kelvo binary}
case "$KELVO" in */*) KELVO=$(cd "$(dirname "$KELVO")" && pwd)/$(basename "$KELVO") ;; esac
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-e2e.XXXXXX")
FAILURES=0
STARTED_PIDS=()

e2e_cleanup() {
  local pid
  for pid in "${STARTED_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${STARTED_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$SCRATCH"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# expect WHAT WANTED ACTUAL
expect() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    printf '  wanted: %s\n  got:    %s\n' "$2" "$3" >&2
  fi
}

# expect_contains WHAT NEEDLE FILE
expect_contains() {
  grep -qF -- "$2" "$3" || fail "$1: '$2' is not in $(basename "$3")"
}

# expect_missing WHAT NEEDLE FILE
expect_missing() {
  if grep -qF -- "$2" "$3"; then fail "$1: '$2' is in $(basename "$3")"; fi
}

# expect_same_bytes WHAT ORIGINAL STORED
expect_same_bytes() {
  if [ ! -f "$3" ]; then
    fail "$1: $3 was not stored"
  elif ! cmp -s "$2" "$3"; then
    fail "$1: $3 differs from $2"
  fi
}

# start_server NAME [kelvo serve options...]: starts `kelvo serve --listen 127.0.0.1:0`
# with its data in $SCRATCH/NAME and sets SERVER_URL (ending in "/"), SERVER_PID and
# SERVER_DATA. The server picks a free port and prints it.
start_server() {
  local name=$1
  shift
  SERVER_DATA=$SCRATCH/$name
  mkdir -p "$SERVER_DATA"
  # Emptied here, before the server starts: the redirection below empties it only once the
  # new process runs, and until then the wait would read an earlier server's address.
  : >"$SERVER_DATA/stdout"
  "$KELVO" serve --listen 127.0.0.1:0 --data "$SERVER_DATA" "$@" >"$SERVER_DATA/stdout" 2>"$SERVER_DATA/stderr" &
  SERVER_PID=$!
  STARTED_PIDS+=("$SERVER_PID")
  local i
  for i in $(seq 1 100); do
    SERVER_URL=$(sed -n 's|^kelvo serve: \(http://[^ ]*/\) .*|\1|p' "$SERVER_DATA/stdout")
    [ -n "$SERVER_URL" ] && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "kelvo serve did not start:" >&2
  cat "$SERVER_DATA/stderr" >&2
  exit 1
}

# stop_server PID: SIGTERM, then waits; answers the server's exit status.
stop_server() {
  kill -TERM "$1"
  local rc=0
  wait "$1" || rc=$?
  return $rc
}

# A free TCP port on loopback, picked at random and tried.
free_port() {
  local port i
  for i in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

# A file of every byte value 0..255, twice.
write_all_bytes() {
  local out=$1 i
  : >"$out"
  for i in 1 2; do
    for b in $(seq 0 255); do printf "\\$(printf '%03o' "$b")" >>"$out"; done
  done
}

finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$(basename "$0"): $FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "$(basename "$0"): ok"
}

# json FILE EXPRESSION: evaluates a JavaScript expression over the JSON in FILE (as `j`).
json() {
  node -e 'const j = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const v = eval(process.argv[2]);
console.log(typeof v === "string" ? v : JSON.stringify(v));' "$1" "$2"
}
