#!/usr/bin/env bash
# store_bench.sh BUILD_DIR: results written a second by the ratings store on
# SQLite (a file in a scratch folder) and on PostgreSQL (a throwaway cluster
# on a Unix socket, default durability: every commit flushed to the disk),
# a result at a time and in batches of 50; and the disk's flushes a second
# for scale. Prints store_results_per_s lines and a disk_flushes_per_s line.
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
[ -x "$BUILD/store_bench" ] || { echo "store_bench: $BUILD/store_bench is not built" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-store-bench.XXXXXX")
chmod 755 "$scratch"
cluster=$scratch/pg
trap 'bash "$HERE/../tests/store/pg_cluster.sh" remove "$cluster"; rm -rf "$scratch"' EXIT
connection=$(bash "$HERE/../tests/store/pg_cluster.sh" fresh "$cluster") || exit 1
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
n=0
for batch in 1 50; do
  n=$((n + 1))
  mkdir "$scratch/sqlite$n" "$scratch/pgdata$n"
  "$BUILD/store_bench" "$scratch/sqlite$n" - 5000 "$batch"
  "$BUILD/store_bench" "$scratch/pgdata$n" "$connection" 5000 "$batch"
  "$bin/psql" -q "$connection" -c 'DROP TABLE results, people, levels, schema_version'
done
"$bin/pg_test_fsync" -s 1 -f "$scratch/fsync.test" 2>/dev/null |
  awk '$1 == "fdatasync" && !done { print "disk_flushes_per_s", $2; done = 1 }'
