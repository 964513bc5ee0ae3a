# shellcheck shell=bash disable=SC2034
# Helpers shared by bench/compare.sh and bench/server_load.sh (sourced, not run); measure
# answers through globals.

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo_dir="$(cd "$bench_dir/.." && pwd)"
peers_dir="$bench_dir/peers"
peer_bin="$peers_dir/build"

# The work root: bodies, stored files and servers' directories live under it.
bench_root() {
  if [[ -n "${KELVO_BENCH_DIR:-}" ]]; then
    echo "$KELVO_BENCH_DIR"
  elif [[ -d /dev/shm && -w /dev/shm ]]; then
    echo /dev/shm/kelvo-bench
  else
    echo /tmp/kelvo-bench
  fi
}

# The kelvo binary: $KELVO, else the release build of this checkout.
find_kelvo() {
  local k="${KELVO:-$repo_dir/build/release/kelvo}"
  [[ -x "$k" ]] || { echo "no kelvo binary at $k (build it, or set KELVO)" >&2; return 2; }
  echo "$k"
}

require_peers() {
  local missing=()
  for f in "$peer_bin/multipart-read" "$peer_bin/http-server" "$peer_bin/bare_server" \
    "$peers_dir/node/node_modules/busboy" "$peers_dir/node/node_modules/formidable"; do
    [[ -e "$f" ]] || missing+=("$f")
  done
  for c in php node wrk curl; do command -v "$c" >/dev/null || missing+=("$c"); done
  [[ -x /usr/bin/time ]] || missing+=(/usr/bin/time)
  if ((${#missing[@]})); then
    echo "missing: ${missing[*]}; run bash bench/install-peers.sh first" >&2
    return 2
  fi
}

# measure OUT CMD...: runs CMD with its output in OUT (and OUT.err), bounded by
# $KELVO_BENCH_TIMEOUT seconds. Sets WALL (seconds, from the shell's clock around the
# whole process), RSS (peak resident KiB, from /usr/bin/time) and RC.
measure() {
  local out=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  RC=0
  # timeout runs under time: the peak of the waited-for tree is the command's own.
  /usr/bin/time -f %M -o "$out.rss" timeout "${KELVO_BENCH_TIMEOUT:-300}" "$@" >"$out" 2>"$out.err" || RC=$?
  t1=$EPOCHREALTIME
  WALL=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
  RSS=$(tail -n 1 "$out.rss" 2>/dev/null || echo 0)
  [[ "$RSS" =~ ^[0-9]+$ ]] || RSS=0
}

# seconds_between T0 T1 (two $EPOCHREALTIME readings)
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }

# A loopback port that nothing listens on now (for servers that cannot pick their own),
# below the kernel's ephemeral range, where closed client connections linger in TIME_WAIT.
free_port() {
  local p
  for _ in $(seq 200); do
    p=$((12000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# wait_port PORT [SECONDS] [PID]: until something accepts on 127.0.0.1:PORT; fails at
# once when PID (the server) has ended.
wait_port() {
  local deadline=$((SECONDS + ${2:-10}))
  while ((SECONDS < deadline)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    [[ -n "${3:-}" ]] && ! kill -0 "$3" 2>/dev/null && return 1
    sleep 0.02
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  return 1
}

# wait_line FILE PATTERN [SECONDS]: until FILE holds a line matching PATTERN; prints it.
wait_line() {
  local deadline=$((SECONDS + ${3:-10})) line
  while ((SECONDS < deadline)); do
    line=$(grep -m1 -E "$2" "$1" 2>/dev/null || true)
    [[ -n "$line" ]] && { echo "$line"; return 0; }
    sleep 0.02
  done
  echo "no line /$2/ in $1" >&2
  return 1
}

# The peak resident memory of a running process, in KiB.
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# The current resident memory of a running process, in KiB.
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# stop_server PID: ends one server this script started and waits for it.
stop_server() {
  local pid=$1
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

# The PHP settings of every peer run: no limit cuts a body short, uploads are staged in
# $1 (on the same file system as the store, so that storing one is a rename).
php_flags() {
  echo -d post_max_size=0 -d upload_max_filesize=4G -d max_file_uploads=10000000 \
    -d max_input_vars=10000000 -d max_multipart_body_parts=20000000 -d memory_limit=-1 \
    -d max_input_time=-1 -d max_execution_time=0 -d upload_tmp_dir="$1" -d display_errors=stderr
}

machine_line() {
  local few=""
  (($(nproc) >= 8)) || few=" (fewer than the 8 cores the servers' threads assume: figures as they are)"
  echo "$(nproc) cores$few ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'))," \
    "$(free -g | awk '/^Mem:/ { print $2 }') GiB, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
}

# start_php PORT-VARIABLE PID-VARIABLE LOG PHP-ARGUMENTS...: starts `php PHP-ARGUMENTS -S
# 127.0.0.1:PORT ROUTER` in a session of its own on a free port, trying another port when
# the one picked was taken meanwhile. The last argument is the router script.
start_php() {
  local -n port_ref=$1 pid_ref=$2
  local log=$3
  shift 3
  local router="${*: -1}" args=("${@:1:$#-1}")
  for _ in 1 2 3 4 5; do
    port_ref=$(free_port)
    setsid php "${args[@]}" -S "127.0.0.1:$port_ref" "$router" >"$log" 2>&1 &
    pid_ref=$!
    wait_port "$port_ref" 10 "$pid_ref" 2>/dev/null && return 0
    wait "$pid_ref" 2>/dev/null || true
  done
  echo "php would not listen:" >&2
  cat "$log" >&2
  return 1
}

# The machine's count of connections dropped because a listening socket's accept queue
# was full (TcpExt ListenOverflows); any process's listener counts.
listen_overflows() {
  awk '/^TcpExt:/ { if (!n) { for (i = 1; i <= NF; i++) col[$i] = i; n = 1 } else print $col["ListenOverflows"] }' /proc/net/netstat
}
