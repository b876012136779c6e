#!/usr/bin/env bash
# A round left alone, then keys, for Brickduel and for vitetris's
# two-player mode, each in an 80x25 tmux pane behind bench/pty_relay.py
# (which logs every chunk the program writes and every key it gets).
# Measured: CPU time of all the program's threads (schedstat) over the idle
# window, output bytes per second and the most in any one second, key to
# first output byte (median/p90/max), and peak memory (VmHWM).
# Usage: bench/round_bench.sh BUILD_DIR [SECONDS] [KEYS]
# Brickduel runs twice: with its default settings, and with the game music
# off ("quiet"). Prints one line per run:
#   round NAME cpu_percent P bytes_per_s B max_1s M latency_ms MED P90 MAX vmhwm_kib K
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
IDLE_SECONDS=${2:-20}
KEY_COUNT=${3:-100}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_bench.sh"

# measure NAME SETUP KEY1 KEY2: the program is running behind the relay;
# SETUP brings it to a round; KEY1 and KEY2 alternate in the key phase.
measure() {
  local name=$1 setup=$2 key1=$3 key2=$4 pid t0 t1 c0 c1 k0 k1 hwm i
  wait_for_file "$E2E_DIR/$name.pid" 10 || fail "$name: the relay did not start"
  pid=$(cat "$E2E_DIR/$name.pid")
  "$setup"
  sleep 1
  t0=$(mono); c0=$(cpu_ns "$pid")
  sleep "$IDLE_SECONDS"
  t1=$(mono); c1=$(cpu_ns "$pid")
  k0=$(mono)
  for ((i = 0; i < KEY_COUNT; i++)); do
    if ((i % 2)); then press "$key2"; else press "$key1"; fi
    sleep "0.$((50 + RANDOM % 100))"
  done
  k1=$(mono)
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  kill -TERM "$pid"
  wait_for_file "$E2E_DIR/$name.exit" 10 || true
  local traffic
  traffic=$(python3 "$HERE/traffic.py" "$E2E_DIR/$name.log" "$t0" "$t1" "$k0" "$k1" | tr '\n' ' ')
  read -r _ bps _ max1 _ med p90 max _ <<<"$traffic"
  awk -v n="$name" -v c=$((c1 - c0)) -v t="$(echo "$t1 - $t0" | bc)" -v bps="$bps" -v m1="$max1" \
      -v med="$med" -v p90="$p90" -v mx="$max" -v hwm="$hwm" \
    'BEGIN { printf "round %s cpu_percent %.3f bytes_per_s %s max_1s %s latency_ms %s %s %s vmhwm_kib %s\n",
             n, c / (t * 1e7), bps, m1, med, p90, mx, hwm }'
}

brickduel_setup() { intro_to_menu; start_round; }
vitetris_setup() {
  wait_for_screen 'PRESS KEY' 10 || fail "vitetris did not start"
  press Enter
  sleep 1
}

tmux_start
mkdir -p "$E2E_DIR/brickduel" "$E2E_DIR/vitetris"
run_program brickduel "$E2E_DIR/brickduel" python3 "$HERE/pty_relay.py" "$E2E_DIR/brickduel.log" "$E2E_DIR/brickduel.pid" "$GAME"
measure brickduel brickduel_setup c e
# The same with the game music off (sound on), as the other game plays none.
mkdir -p "$E2E_DIR/quiet"
printf '\000\001\001' >"$E2E_DIR/quiet/zelkovar.prm"
run_program quiet "$E2E_DIR/quiet" python3 "$HERE/pty_relay.py" "$E2E_DIR/quiet.log" "$E2E_DIR/quiet.pid" "$GAME"
measure quiet brickduel_setup c e
VITETRIS=$(command -v vitetris || echo /usr/games/vitetris)
if [ -x "$VITETRIS" ]; then
  # Its settings and high scores go to $HOME: a scratch one.
  run_program vitetris "$E2E_DIR/vitetris" HOME="$E2E_DIR/vitetris" python3 "$HERE/pty_relay.py" \
    "$E2E_DIR/vitetris.log" "$E2E_DIR/vitetris.pid" "$VITETRIS" -nomenu -mode 2
  measure vitetris vitetris_setup Left Right
fi
