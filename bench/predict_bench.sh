#!/usr/bin/env bash
# A player's own key to their own piece on their own screen, for a remote
# player far away. The host's game runs in one tmux terminal; the remote
# player's --join in another behind bench/pty_relay.py (which logs its keys
# and its terminal's output) and a watcher in a third, both through
# tools/delay_relay.py at a set round trip (half each way, a tenth of that
# as jitter). For each round trip:
#   - taps: keys pressed just after a gravity step (bench/predict_keys.py),
#     so the first output after a key is the key's own: median and p90;
#   - play: PLAY_SECONDS of a player's pace of keys; the client counts the
#     keys it showed ahead of the host and the confirmations that put the
#     piece elsewhere (BRICKDUEL_PREDICTION_LOG);
#   - settled: the host pauses, and the remote page is compared with the
#     host's cell for cell;
#   - bytes: the relay's count of bytes down to the player (frames and
#     piece reports) and to the watcher (the frames alone).
# Usage: bench/predict_bench.sh BUILD_DIR [KEYS] [PLAY_SECONDS] [ROUND_TRIPS...]
# Prints, for each round trip R in ms:
#   predict native rtt R key_ms MEDIAN P90 answered N unanswered U predicted P corrected C
#     final_equal yes|no player_bytes B watcher_bytes W
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
KEY_COUNT=${2:-40}
PLAY_SECONDS=${3:-30}
shift 3 2>/dev/null || shift $#
read -r -a TRIPS <<<"${*:-0 50 150 300}"
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_bench.sh"
source "$HERE/../tests/e2e/lib_net.sh"
export HERE

relay_pid=""
stop_relay() { [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null; wait "$relay_pid" 2>/dev/null; relay_pid=""; }
trap 'stop_relay; net_cleanup' EXIT

# latency LOG START END: "MEDIAN P90 answered N unanswered U" in ms.
latency() {
  python3 - "$@" <<'PY'
import os, sys
sys.path.insert(0, os.environ["HERE"])
from traffic import key_latencies
chunks = [(k, float(t), int(n)) for k, t, n in (l.split() for l in open(sys.argv[1]))]
lat, missed = key_latencies(chunks, float(sys.argv[2]), float(sys.argv[3]), 1.0)
pick = lambda q: lat[min(len(lat) - 1, int(len(lat) * q))] if lat else float("nan")
print("%.1f %.1f answered %d unanswered %d" % (pick(0.5), pick(0.9), len(lat), missed))
PY
}

tmux_start
for rtt in "${TRIPS[@]}"; do
  new_terminal remote
  new_terminal watch
  # Both clients in before the host's game starts and the watcher out
  # before the player, so the watcher's bytes cover all the player's frames.
  host_greet host "$GAME" --host 0
  relay_out=$E2E_DIR/relay.$rtt
  relay_log=$E2E_DIR/relay.$rtt.log
  python3 "$HERE/../tools/delay_relay.py" "${JOIN_ADDRESS##*:}" $((rtt / 2)) $((rtt / 20)) --seed "$rtt" \
    --log "$relay_log" >"$relay_out" &
  relay_pid=$!
  wait_until 10 eval '[ -s "$relay_out" ]' || fail "the relay did not start"
  port=$(head -1 "$relay_out")
  log=$E2E_DIR/remote.$rtt.log
  stats=$E2E_DIR/stats.$rtt
  on remote run_program remote "$WORK" "$(command_line env BRICKDUEL_PREDICTION_LOG="$stats" \
    python3 "$HERE/pty_relay.py" "$log" "$E2E_DIR/remote.pid" "$GAME" --join "127.0.0.1:$port" --code "$JOIN_CODE")"
  viewer_shows remote
  on watch run_program watch "$WORK" "$(command_line "$GAME" --watch "127.0.0.1:$port" --code "$WATCH_CODE")"
  viewer_shows watch
  host_enter host
  on host intro_to_menu
  on host start_round
  sleep 1
  k0=$(mono)
  python3 "$HERE/predict_keys.py" taps "$log" "${TERMINALS[remote]}" "$KEY_COUNT" 8 2
  k1=$(mono)
  python3 "$HERE/predict_keys.py" play "${TERMINALS[remote]}" "$PLAY_SECONDS" "$rtt"
  on host press Escape
  equal=no
  if on host wait_for_screen ' Paused ' 5 && on remote wait_for_screen ' Paused ' 10 && same_page host remote; then
    equal=yes
  fi
  on watch press C-c
  sleep 0.5
  on remote press C-c
  on remote wait_for_file "$E2E_DIR/remote.exit" 10 || true
  stop_relay
  player_bytes=$(awk '$2 == 1 { print $4 }' "$relay_log")
  watcher_bytes=$(awk '$2 == 2 { print $4 }' "$relay_log")
  echo "predict native rtt $rtt key_ms $(latency "$log" "$k0" "$k1") $(cat "$stats" 2>/dev/null || echo predicted - corrected -)" \
    "final_equal $equal player_bytes ${player_bytes:--} watcher_bytes ${watcher_bytes:--}"
  on host press C-c
  for name in remote watch; do on "$name" tmx kill-server 2>/dev/null; done
  on host tmx kill-server 2>/dev/null
  rm -f "$E2E_DIR/remote.exit" "$E2E_DIR/remote.pid"
  on host tmux_start
done
