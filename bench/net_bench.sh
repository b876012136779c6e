#!/usr/bin/env bash
# Network play on loopback, beside a local round measured the same way in
# the same run. Each program runs in an 80x25 tmux pane behind
# bench/pty_relay.py (which logs what it writes to its terminal and the keys
# it gets). First a local round: left alone, then KEYS keys for both
# players. Then a hosted round with the remote player in a second terminal
# and 8 watchers (bench/net_watchers.py, which logs what the first of them
# is sent): left alone, then KEYS keys from the host's keyboard for player 1
# and KEYS from the remote terminal for player 2.
# Measured: the game's CPU time in the idle windows (all threads,
# schedstat); bytes a second to the terminal and to one viewer; a remote
# key to the first output on the remote terminal (median, p99, max).
# Usage: bench/net_bench.sh BUILD_DIR [IDLE_SECONDS] [KEYS]
# Prints:
#   net local cpu_percent P terminal_idle B terminal_play B
#   net hosted cpu_percent P terminal_idle B viewer_idle B terminal_play B viewer_play B
#   net local_latency_ms MEDIAN P99 MAX answered N unanswered U   (a key to the local terminal)
#   net latency_ms MEDIAN P99 MAX answered N unanswered U         (a remote key to the remote terminal)
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
IDLE_SECONDS=${2:-20}
KEY_COUNT=${3:-100}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_bench.sh"
source "$HERE/../tests/e2e/lib_net.sh"

pause() { sleep "0.$((50 + RANDOM % 100))"; }
bps() { python3 "$HERE/net_measure.py" bytes "$E2E_DIR/$1.log" "$2" "$3" "$4"; }
percent() { awk -v c=$(($2 - $1)) -v t="$(echo "$4 - $3" | bc)" 'BEGIN { printf "%.3f", c / (t * 1e7) }'; }

# relayed NAME COMMAND...: the command line that runs a program behind the relay.
relayed() { local name=$1; shift; command_line python3 "$HERE/pty_relay.py" "$E2E_DIR/$name.log" "$E2E_DIR/$name.pid" "$@"; }

# idle_window PID: sets T0 T1 C0 C1 over IDLE_SECONDS.
idle_window() {
  T0=$(mono); C0=$(cpu_ns "$1")
  sleep "$IDLE_SECONDS"
  T1=$(mono); C1=$(cpu_ns "$1")
}

tmux_start

# ---- A local round: the reference ----
run_program local "$WORK" "$(relayed local "$GAME")"
wait_for_file "$E2E_DIR/local.pid" 10 || fail "local: the relay did not start"
pid=$(cat "$E2E_DIR/local.pid")
intro_to_menu
start_round
sleep 1
idle_window "$pid"
k0=$(mono)
keys=(c 8 e 2)
for ((i = 0; i < 2 * KEY_COUNT; i++)); do
  press "${keys[i % 4]}"
  pause
done
k1=$(mono)
kill -TERM "$pid"
wait_for_file "$E2E_DIR/local.exit" 10 || true
echo "net local cpu_percent $(percent "$C0" "$C1" "$T0" "$T1") terminal_idle $(bps local O "$T0" "$T1")" \
  "terminal_play $(bps local O "$k0" "$k1")"
echo "net local_latency_ms $(python3 "$HERE/net_measure.py" latency "$E2E_DIR/local.log" "$k0" "$k1")"

# ---- A hosted round: one remote player, 8 watchers ----
new_terminal remote
host_start host python3 "$HERE/pty_relay.py" "$E2E_DIR/host.log" "$E2E_DIR/host.pid" "$GAME" --host 0
python3 "$HERE/net_watchers.py" 127.0.0.1 "${JOIN_ADDRESS##*:}" "$WATCH_CODE" 8 "$E2E_DIR/watch.log" &
watchers=$!
on remote run_program remote "$WORK" "$(relayed remote "$GAME" --join "$JOIN_ADDRESS" --code "$JOIN_CODE")"
viewer_shows remote
pid=$(cat "$E2E_DIR/host.pid")
on host intro_to_menu
on host start_round
sleep 1
idle_window "$pid"
k0=$(mono)
for ((i = 0; i < KEY_COUNT; i++)); do
  if ((i % 2)); then on host press c; on remote press 2; else on host press e; on remote press 8; fi
  pause
done
k1=$(mono)
kill -TERM "$pid"
on remote wait_for_file "$E2E_DIR/remote.exit" 10 || true
kill "$watchers" 2>/dev/null
wait "$watchers" 2>/dev/null
echo "net hosted cpu_percent $(percent "$C0" "$C1" "$T0" "$T1") terminal_idle $(bps host O "$T0" "$T1")" \
  "viewer_idle $(bps watch R "$T0" "$T1") terminal_play $(bps host O "$k0" "$k1") viewer_play $(bps watch R "$k0" "$k1")"
echo "net latency_ms $(python3 "$HERE/net_measure.py" latency "$E2E_DIR/remote.log" "$k0" "$k1")"
