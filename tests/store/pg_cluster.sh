#!/usr/bin/env bash
# pg_cluster.sh fresh|start|stop|remove DIR: a throwaway PostgreSQL cluster
# for the storage tests and the benchmark, in DIR, listening only on a Unix
# socket there (no TCP port at all). PostgreSQL refuses to run as root, so
# under root the cluster belongs to nobody; root still reaches the socket.
#   fresh   a new empty cluster, started (an older one in DIR is removed)
#   start   starts the cluster in DIR again, its data kept
#   stop    stops it (fast shutdown), its data kept
#   remove  stops it and removes DIR
# fresh and start print the connection string.
set -euo pipefail
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: pg_cluster.sh fresh|start|stop|remove DIR" >&2; exit 2; }
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg_cluster: PostgreSQL's server is not installed (scripts/install-deps.sh test)" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then owner=nobody; else owner=$(id -un); fi
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
running() { [ -f "$dir/data/postmaster.pid" ] && as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; }

start() {
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
    -o "-k $dir -c listen_addresses= -c max_connections=50" start >/dev/null ||
    { echo "pg_cluster: the server did not start; its log:" >&2; tail -n 20 "$dir/log" >&2; exit 1; }
  echo "postgresql://brickduel@/postgres?host=$dir"
}
stop() { if running; then as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null; fi; }

case $action in
  fresh)
    if [ -e "$dir" ]; then stop; rm -rf "$dir"; fi
    mkdir -m 700 "$dir"
    chown "$owner" "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U brickduel -A trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
      { echo "pg_cluster: initdb failed:" >&2; tail -n 20 "$dir/initdb.log" >&2; exit 1; }
    start ;;
  start) start ;;
  stop) stop ;;
  remove) if [ -e "$dir" ]; then stop; rm -rf "$dir"; fi ;;
  *) echo "usage: pg_cluster.sh fresh|start|stop|remove DIR" >&2; exit 2 ;;
esac
