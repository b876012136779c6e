#!/usr/bin/env bash
# Idle cost: a program left alone in an 80x25 tmux pane, spinning on the key
# test, measured as CPU time over 20 s (all its threads, from
# /proc/PID/task/*/schedstat) in percent of one core.
# Usage: bench/idle_cpu.sh BUILD_DIR [SECONDS]
# Prints one line per program: "idle_cpu NAME PERCENT".
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_TO_MEASURE=${2:-20}
source "$(dirname "$0")/../tests/e2e/lib_tmux.sh"
source "$(dirname "$0")/lib_cpu.sh"

# measure NAME PROGRAM SETTLE [KEY]: KEY (a tmux key name) is pressed one
# second after the start; SETTLE seconds later the measurement begins.
measure() {
  local name=$1 program=$2 settle=$3 key=${4:-} pid before after start end
  tmux_run "clear; $program"
  wait_for_format '#{alternate_on}' 1 10 || { echo "idle_cpu $name did-not-start"; return; }
  if [ -n "$key" ]; then
    sleep 1
    tmx send-keys -t main "$key"
  fi
  sleep "$settle"  # let start-up animations and music end; then only the key test runs
  pid=$(foreground_pid)
  before=$(cpu_ns "$pid")
  start=$(date +%s%N)
  sleep "$SECONDS_TO_MEASURE"
  after=$(cpu_ns "$pid")
  end=$(date +%s%N)
  kill -TERM "$pid"
  wait_for_format '#{alternate_on}' 0 10 || true
  awk -v n="$name" -v c=$((after - before)) -v t=$((end - start)) \
    'BEGIN { printf "idle_cpu %s %.3f\n", n, 100 * c / t }'
}

tmux_start
if [ -x "$BUILD/terminal_probe" ]; then
  # Spinning on the key test alone, and reading the clock too (as a round does).
  measure terminal_probe "$BUILD/terminal_probe" 1
  measure terminal_probe+clock "$BUILD/terminal_probe" 1 t
fi
# The game: one key ends the animated logo; the title screen then spins on
# the key test (servicing the music, which ends within a few seconds).
[ -x "$BUILD/brickduel" ] && measure brickduel "$BUILD/brickduel" 15 Space
