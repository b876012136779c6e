#!/usr/bin/env bash
# A remote player 150 ms of round trip away (tools/delay_relay.py: 75 ms
# each way, with jitter) plays a round by keys; its client shows its own
# moves ahead of the host and the host's frames confirm or correct them.
# Once the host pauses the round (the game then stands still), the remote
# terminal shows exactly the host's page. No step depends on how fast the
# machine is: every wait is for a page, bounded.
# $1 the game, $2 the headless driver.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_tmux.sh"
source "$HERE/lib_game.sh"
source "$HERE/lib_net.sh"

relay=""
stop_relay() { [ -n "$relay" ] && kill "$relay" 2>/dev/null; relay=""; }
trap 'stop_relay; net_cleanup' EXIT

tmux_start
new_terminal remote
host_start host "$GAME" --host 0
python3 "$HERE/../../tools/delay_relay.py" "${JOIN_ADDRESS##*:}" 75 10 --seed 7 >"$E2E_DIR/relay.port" &
relay=$!
wait_until 10 eval '[ -s "$E2E_DIR/relay.port" ]' || fail "the relay did not start"
port=$(head -1 "$E2E_DIR/relay.port")

on remote run_program remote "$WORK" "$(command_line "$GAME" --join "127.0.0.1:$port" --code "$JOIN_CODE")"
viewer_shows remote
on host intro_to_menu
on remote wait_for_screen "$MENU_PATTERN" 10 || fail "the remote player does not see the menu"
on host start_round
on remote wait_for_screen "$ROUND_PATTERN" 10 || fail "the remote player does not see the round"

# ---- A move the host has not answered is on the remote screen ----
# The relay holds everything on its way to the remote player: what its
# screen shows now, it shows of its own accord.
fresh_piece 2 remote Enter
before=$(on remote entry_lines 2)
kill -USR1 "$relay"
sleep 0.3  # frames already on their way are held too
held=$(on remote entry_lines 2)
on remote press 8
on remote wait_until 5 eval '[ "$(entry_lines 2)" = "$(shifted "$held" -1)" ]' ||
  fail "the remote player's Up did not move its piece at once: '$(on remote entry_lines 2)' from '$held'"
on host wait_until 5 eval '[ "$(entry_lines 2)" = "$(shifted "$before" -1)" ]' ||
  fail "the host did not play the remote player's Up"
kill -USR2 "$relay"
same_page host remote || fail "the remote page differs from the host's once the relay let the frames go"

# ---- A round played by keys: taps, turns and drops in bursts ----
keys=(8 8 5 2 Enter 2 2 5 5 8 Enter 8 5 8 8 2 Enter 5 2 2 2 8 Enter 5 8 2 Enter)
for key in "${keys[@]}"; do
  on remote press "$key"
  sleep 0.04
done

# ---- Settled: paused by the host, both terminals show the same page ----
on host press Escape
on host wait_for_screen ' Paused ' 5 || fail "the host's Esc does not pause the round"
on remote wait_for_screen ' Paused ' 10 || fail "the remote player does not see the pause"
same_page host remote || fail "the remote page differs from the host's once the round stands still"
on host press Escape
on host wait_until 5 eval '! screen_text | grep -q " Paused "' || fail "the pause did not end"
# A key after the pause, and the pages agree again once paused anew.
on remote press 2
on remote press 5
on host press Escape
on host wait_for_screen ' Paused ' 5 || fail "the host's second pause"
on remote wait_for_screen ' Paused ' 10 || fail "the remote player does not see the second pause"
same_page host remote || fail "the remote page differs from the host's after the second pause"
echo "net_predict: ok"
