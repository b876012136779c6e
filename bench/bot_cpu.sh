#!/usr/bin/env bash
# The game's CPU in a real terminal (an 80x25 tmux pane) during a round
# with one computer player (player 2), beside the same round with a person
# at player 2's keys pressing as many a second as that level's computer
# does (bench/bot_keys measures it), and beside a round with nobody at the
# keys: CPU time of all the program's threads (schedstat) over a window
# that starts a moment after the round does and ends before the computer
# can have won it, over RUNS runs of the game each. Prints one line each:
#   computer_cpu NAME cpu_percent P seconds S rounds_ended N
# (NAME: idle, a level, or person_LEVEL at that level's keys a second).
# Usage: bench/bot_cpu.sh BUILD_DIR [SECONDS] [RUNS]
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
WINDOW=${2:-5}
RUNS=${3:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_bench.sh"

# once NAME [OPTIONS...]: the game with OPTIONS into its first round, the
# CPU over the window, added to NAME's totals.
declare -A NS SECONDS_IN ENDED
once() {
  local name=$1 pid t0 t1 c0 c1
  shift
  mkdir -p "$E2E_DIR/$name"
  run_program "$name" "$E2E_DIR/$name" "$GAME" "$@"
  wait_for_format '#{alternate_on}' 1 20 || fail "$name: the game did not start"
  pid=$(game_pid) || fail "$name: no game process"
  intro_to_menu
  start_round
  sleep 0.5
  t0=$(mono); c0=$(cpu_ns "$pid")
  if [ -n "${RATE:-}" ]; then press_for "$WINDOW" "$RATE"; else sleep "$WINDOW"; fi
  t1=$(mono); c1=$(cpu_ns "$pid")
  screen_text | grep -q 'End of Round' && ENDED[$name]=$((${ENDED[$name]:-0} + 1))
  kill -TERM "$pid"
  wait_for_file "$E2E_DIR/$name.exit" 10 || true
  NS[$name]=$((${NS[$name]:-0} + c1 - c0))
  SECONDS_IN[$name]=$(echo "${SECONDS_IN[$name]:-0} + $t1 - $t0" | bc)
}

# press_for SECONDS RATE: player 2's keys, RATE a second: up, rotate, down
# and now and then a drop, as the computer's moves go.
press_for() {
  local keys=(8 5 2 5 8 5 2 Enter) i=0 gap end
  gap=$(awk -v r="$2" 'BEGIN { printf "%.3f", 1 / r }')
  end=$(echo "$(mono) + $1" | bc)
  while [ "$(echo "$(mono) < $end" | bc)" = 1 ]; do
    tmx send-keys -t main "${keys[i % 8]}"
    i=$((i + 1))
    sleep "$gap"
  done
}

[ -x "$BUILD/bot_keys" ] || fail "$BUILD/bot_keys is not built"
declare -A KEYS_PER_S
while read -r _ level _ rate; do KEYS_PER_S[$level]=$rate; done < <("$BUILD/bot_keys")
tmux_start
levels=${LEVELS:-easy normal hard expert}
# The runs interleave, so a change in the machine's load touches all alike.
for ((run = 0; run < RUNS; run++)); do
  once idle
  for level in $levels; do
    once "$level" --computer 2 --level "$level"
    [ -n "${KEYS_PER_S[$level]:-}" ] || fail "bot_keys gave no rate for $level"
    RATE=${KEYS_PER_S[$level]} once "person_$level"
  done
done
for level in $levels; do echo "computer_keys $level keys_per_s ${KEYS_PER_S[$level]}"; done
for name in idle $levels $(printf 'person_%s ' $levels); do
  awk -v n="$name" -v c="${NS[$name]}" -v t="${SECONDS_IN[$name]}" -v e="${ENDED[$name]:-0}" \
    'BEGIN { printf "computer_cpu %s cpu_percent %.3f seconds %.1f rounds_ended %d\n", n, c / (t * 1e7), t, e }'
done
