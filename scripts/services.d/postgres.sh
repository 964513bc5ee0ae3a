#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the database tests.
#   start: creates a cluster in a fresh temporary directory, run by a non-root user, that
#          listens only on a unix socket in that directory; makes a password-protected role
#          and a database; prints the `export` lines the tests read:
#            KELVO_PG      libpq connection string of the test role (password included)
#            KELVO_PG_DIR  the cluster's directory (what `stop` removes)
#   stop:  stops the cluster named by KELVO_PG_DIR and removes its directory.
# Progress goes to stderr; stdout carries only the export lines.
set -euo pipefail

bindir() {
  local d
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && { echo "$d"; return; }
  done
  command -v initdb >/dev/null && { dirname "$(command -v initdb)"; return; }
  echo "postgres.sh: no PostgreSQL server found (install the postgresql package)" >&2
  exit 1
}

# Runs a command as the cluster's owner: the postgres user when we are root.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

start() {
  local bin dir password
  bin=$(bindir)
  # As root the server runs as postgres, which must reach the directory: /tmp it is.
  local parent=${TMPDIR:-/tmp}
  [ "$(id -u)" -eq 0 ] && parent=/tmp
  dir=$(mktemp -d "$parent/kelvo-pg.XXXXXX")
  chmod 755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')

  as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth-local=peer --auth-host=reject \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  # The owner keeps peer access for setting up; every other role needs its password.
  cat >"$dir/pg_hba.conf.new" <<EOF
local all postgres peer
local all all scram-sha-256
EOF
  as_owner cp "$dir/pg_hba.conf.new" "$dir/data/pg_hba.conf"
  rm -f "$dir/pg_hba.conf.new"

  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c max_connections=200" \
    start >&2 || { cat "$dir/server.log" >&2; exit 1; }

  as_owner "$bin/psql" -v ON_ERROR_STOP=1 -q -h "$dir" -U postgres -d postgres >&2 <<EOF
CREATE ROLE kelvo LOGIN PASSWORD '$password';
CREATE DATABASE kelvo OWNER kelvo ENCODING 'UTF8';
EOF
  echo "export KELVO_PG_DIR='$dir'"
  echo "export KELVO_PG='host=$dir dbname=kelvo user=kelvo password=$password'"
}

stop() {
  local dir=${KELVO_PG_DIR:-}
  [ -n "$dir" ] && [ -d "$dir/data" ] || return 0
  as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m fast -w stop >&2 || true
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
