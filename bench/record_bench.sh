#!/usr/bin/env bash
# Recordings measured:
# - size: active two-player rounds on the headless driver (three seeds, a
#   minute each, recorded from the first round's start), per minute as
#   written and with the terminal's one-second flushes;
# - replay CPU: a round recorded on the real terminal (tmux), then replayed
#   at 1x; CPU time (schedstat, all threads) over the same stretch of the
#   round, live and replayed, and live without recording;
# - export: a 10-minute active recording exported, the best of three runs.
# Usage: bench/record_bench.sh BUILD_DIR [SECONDS]. Prints:
#   record size_kib_per_min W F
#   record cpu_percent live L live_recording R replay P
#   record export_10min_s S
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_MEASURED=${2:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_bench.sh"

# ---- Size ------------------------------------------------------------------------
worst_written=0 worst_flushed=0
for seed in 1 2 3; do
  mkdir -p "$E2E_DIR/size$seed"
  python3 "$HERE/record_active.py" "$seed" 1 "../size$seed.rec" >"$E2E_DIR/size$seed.script"
  (cd "$E2E_DIR/size$seed" && "$BUILD/brickduel-headless" "../size$seed.script" >/dev/null)
  read -r _ written flushed < <(python3 "$HERE/record_size.py" "$E2E_DIR/size$seed.rec")
  worst_written=$(awk -v a="$worst_written" -v b="$written" 'BEGIN { print (b > a ? b : a) }')
  worst_flushed=$(awk -v a="$worst_flushed" -v b="$flushed" 'BEGIN { print (b > a ? b : a) }')
done
echo "record size_kib_per_min $worst_written $worst_flushed"

# ---- Export ----------------------------------------------------------------------
mkdir -p "$E2E_DIR/long"
python3 "$HERE/record_active.py" 4 10 ../long.rec >"$E2E_DIR/long.script"
(cd "$E2E_DIR/long" && "$BUILD/brickduel-headless" ../long.script >/dev/null)
best=
for i in 1 2 3; do
  rm -f "$E2E_DIR/long.cast"
  t0=$(mono)
  "$GAME" --export "$E2E_DIR/long.rec" "$E2E_DIR/long.cast" || fail "the export failed"
  t1=$(mono)
  best=$(awk -v a="$best" -v b="$(echo "$t1 - $t0" | bc)" 'BEGIN { print (a == "" || b < a ? b : a) }')
done
length=$("$BUILD/record_probe" info "$E2E_DIR/long.rec" | awk '/^frames/ { print $12 }')
echo "record export_10min_s $best length $length"

# ---- Replay CPU ------------------------------------------------------------------
# cpu_over NAME: CPU % of the pane's program over SECONDS_MEASURED.
cpu_over() {
  local pid c0 c1 t0 t1
  pid=$(game_pid) || fail "$1: no program"
  t0=$(mono); c0=$(cpu_ns "$pid")
  sleep "$SECONDS_MEASURED"
  t1=$(mono); c1=$(cpu_ns "$pid")
  awk -v c=$((c1 - c0)) -v t="$(echo "$t1 - $t0" | bc)" 'BEGIN { printf "%.3f", c / (t * 1e7) }'
  kill -TERM "$pid"
  wait_for_file "$E2E_DIR/$1.exit" 10 || true
}
tmux_start
mkdir -p "$E2E_DIR/plain" "$E2E_DIR/live"
run_program plain "$E2E_DIR/plain" "$GAME"
wait_for_format '#{alternate_on}' 1 20 || fail "the game did not start"
intro_to_menu; start_round; sleep 1
plain=$(cpu_over plain)
run_program live "$E2E_DIR/live" "$GAME" --record "$E2E_DIR/round.rec"
wait_for_format '#{alternate_on}' 1 20 || fail "the game did not start"
intro_to_menu; start_round; sleep 1
live=$(cpu_over live)
run_program replay "$E2E_DIR/live" "$GAME" --replay "$E2E_DIR/round.rec"
wait_for_format '#{alternate_on}' 1 20 || fail "the replay did not start"
wait_for_screen "$ROUND_PATTERN" 60 || fail "the replay did not reach the round"
sleep 1
replay=$(cpu_over replay)
echo "record cpu_percent live $plain live_recording $live replay $replay"
