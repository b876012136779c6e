#!/usr/bin/env bash
# Code guessing against the real game hosting on loopback (in an 80x25 tmux
# pane, its round running), from 70 loopback addresses for SECONDS each way
# (bench/net_guess.py): a guesser who waits for every answer, then one who
# takes a missing welcome for a wrong code; the friend joins with the right
# code from 127.0.0.1 halfway through each.
# Usage: bench/net_guess.sh BUILD_DIR [SECONDS]
# Prints: guess NAME hellos_per_s H answers_per_s A ... friend_ms F host_cpu_percent C   (two lines)
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_EACH=${2:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_bench.sh"
source "$HERE/../tests/e2e/lib_net.sh"

tmux_start
host_start host "$GAME" --host 0
press p  # into a round, so the host serves between frames as in play
port=${JOIN_ADDRESS##*:}
pid=$(game_pid) || fail "no game process"
for way in "2000 waiting" "20 inferring"; do
  set -- $way
  before=$(cpu_ns "$pid") t0=$(mono)
  line=$(python3 "$HERE/net_guess.py" "$port" "$JOIN_CODE" "$SECONDS_EACH" 70 64 "$1" "$2")
  after=$(cpu_ns "$pid") t1=$(mono)
  echo "$line host_cpu_percent $(awk -v c=$((after - before)) -v t="$(echo "$t1 - $t0" | bc)" 'BEGIN { printf "%.0f", c / (t * 1e7) }')"
done
