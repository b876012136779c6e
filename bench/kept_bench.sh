#!/usr/bin/env bash
# Kept games measured: the storage a game-hour takes, for a pair of Normal
# computers and a pair of Expert ones (a whole match each on the headless
# driver, sized as the server's writer flushes it, once a second), and the
# server's CPU with 200 matches of computers recorded beside the same
# without recording (server_load keep / nokeep).
# Usage: bench/kept_bench.sh BUILD_DIR [MATCHES] [SECONDS]. Prints:
#   kept bytes_per_game_hour normal N expert E
#   kept cpu_percent_per_match keep K nokeep N more_percent M
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
MATCHES=${2:-200}
SECONDS_MEASURED=${3:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/brickduel-kept-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

printf 'seed 1\nkey <Space>\nwait 2000 ms\nkey <Space>\nwait 100 ms\nkey p\nwait 7200000 ms\n' >"$WORK/match.script"
line="kept bytes_per_game_hour"
for level in normal expert; do
  (cd "$WORK" && "$BUILD/brickduel-headless" --computer both --level "$level" --record "$level.rec" match.script >/dev/null)
  read -r _ _ flushed < <(python3 "$HERE/record_size.py" "$WORK/$level.rec")
  line+=" $level $(awk -v k="$flushed" 'BEGIN { printf "%.0f", k * 1024 * 60 }')"
done
echo "$line"

if [ -x "$BUILD/server_load" ]; then
  keep=$("$BUILD/server_load" "$MATCHES" "$SECONDS_MEASURED" 0 0 keep | awk '$1 == "server_cpu_percent_per_match" { print $2 }')
  nokeep=$("$BUILD/server_load" "$MATCHES" "$SECONDS_MEASURED" 0 0 nokeep | awk '$1 == "server_cpu_percent_per_match" { print $2 }')
  echo "kept cpu_percent_per_match keep $keep nokeep $nokeep more_percent $(awk -v a="$keep" -v b="$nokeep" 'BEGIN { printf "%.1f", 100 * (a - b) / b }')"
fi
