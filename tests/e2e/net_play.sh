#!/usr/bin/env bash
# A duel between two terminals on loopback: the host's game with player 2
# played from a viewer. A wrong code is refused on the viewer alone; the
# viewer's keys (either layout, and the arrows) move only player 2's piece
# and the host's keyboard no longer does; the host's Esc pauses the round
# for both, and the viewer's keys neither move nor end it; the viewer leaves and rejoins in
# the middle of the round and gets the whole page at once, while the host
# sees that the player is away; a stalled viewer holds nothing up; the round
# is played from both sides to the end of the game; when the host ends, the
# viewer says so and its terminal is put back.
# $1 the game, $2 the headless driver.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
HEADLESS=$2
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"
source "$(dirname "$0")/lib_net.sh"

# The headless driver plays no network.
"$HEADLESS" --host 0 script >/dev/null 2>"$E2E_DIR/headless.err" && fail "the headless driver took --host"
grep -q 'for the terminal game' "$E2E_DIR/headless.err" || fail "headless --host: $(cat "$E2E_DIR/headless.err")"

tmux_start
new_terminal remote
new_terminal stranger
host_start host "$GAME" --host 0
on host wait_for_screen 'Player 2 away  join [0-9A-Z-]+$' 5 || fail "the host does not show that player 2 is away"

# ---- Joined: the same page on both terminals ----
viewer_start remote remote join
viewer_shows remote
on host wait_until 5 eval '! screen_text | grep -q "Player 2 away"' || fail "the away note stays after the join"
on host intro_to_menu
on remote wait_for_screen "$MENU_PATTERN" 10 || fail "the viewer does not show the host's menu"
same_page host remote || fail "the viewer's page differs from the host's"

# ---- A wrong code: one line on its terminal, put back, exit 1; the host shows nothing ----
menu_before=$(on host screen_text)
viewer_start stranger wrong join "$(tr 'A-Z0-9' 'B-Z0-9A' <<<"$JOIN_CODE")"
on stranger check_restored wrong 1
on stranger wait_for_screen '^brickduel: the host refused: wrong join code$' 5 ||
  fail "wrong code: $(on stranger screen_text)"
[ "$(on host screen_text)" = "$menu_before" ] || fail "the host's screen changed on a wrong code"

on host start_round
on remote wait_for_screen "$ROUND_PATTERN" 10 || fail "the viewer does not show the round"

# ---- The viewer's keys move player 2's piece and nothing else ----
# New pieces first, clear of the rest of the Well; few drops, as pieces
# dropped where they stand pile up fast.
fresh_piece 1 host Space
fresh_piece 2 remote Enter
check_moves 2 remote 8 -1 "the viewer's 8" other
check_moves 2 remote Down 1 "the viewer's Down arrow" other
fresh_piece 2 remote Enter
check_moves 2 remote e -1 "the viewer's e (player 1's Up key, for its own side)" other
check_moves 2 host 8 0 "the host's 8 (player 2's key)" other
same_page host remote || fail "the viewer shows the round otherwise than the host"
fresh_piece 1 host Space
check_moves 1 host c 1 "the host's c (player 1's Down)"

# ---- The host's pause stops the round for both; the viewer cannot end it ----
on host press Escape
on host wait_for_screen ' Paused ' 5 || fail "the host's Esc does not pause the round"
on remote wait_for_screen ' Paused ' 5 || fail "the viewer does not see the pause"
on remote wait_for_screen "the host's same key goes on" 5 || fail "the viewer's pause notice offers what it cannot do"
paused_page=$(on host screen_text)
on remote press 8
on remote press F10
sleep 1
[ "$(on host screen_text)" = "$paused_page" ] || fail "the round changed while paused"
on host press Escape
on host wait_until 5 eval '! screen_text | grep -q " Paused "' || fail "the host's Esc does not end the pause"
on remote wait_until 5 eval '! screen_text | grep -q " Paused "' || fail "the viewer still shows the pause"

# ---- Leaving and rejoining in the middle of the round ----
on remote press Escape  # asks first: Esc means something in the game too
on remote wait_for_screen 'Leave the game\? Esc again to leave' 5 || fail "Esc does not ask"
on remote press Escape
on remote check_restored remote 0
on remote wait_for_screen '^brickduel: you left the game$' 5 || fail "no word on leaving"
on host wait_for_screen 'Player 2 away  join [0-9A-Z-]+$' 5 || fail "the host does not see the player away"
well_border=$(printf '█%.0s' {1..78})
[ "$(on host screen_text | sed -n 23p)" = "$well_border" ] || fail "the away note hides the Well"
# Under a parent shell of its own, so that stopping it later is no job
# control matter for the terminal's shell.
printf '"$@"\nexit $?\n' >"$E2E_DIR/parent.sh"
on remote run_program rejoin "$WORK" "$(command_line bash "$E2E_DIR/parent.sh" "$GAME" --join "$JOIN_ADDRESS" --code "$JOIN_CODE")"
viewer_shows remote
on remote wait_for_screen "$ROUND_PATTERN" 5 || fail "the rejoined viewer has no round"
same_page host remote || fail "the rejoined viewer's page differs from the host's"
fresh_piece 2 remote Enter
check_moves 2 remote 8 -1 "the rejoined viewer's 8"

# ---- A stalled viewer holds nothing up ----
parent=$(on remote foreground_pid)
viewer=$(ps -o pid= --ppid "$parent" | tr -d ' ')
[ -n "$viewer" ] || fail "no viewer process"
kill -STOP "$viewer"
# Another drop only when the piece has left its entry rows: every drop piles
# up where it stands, and a slow machine's gravity adds to the pile.
[ -n "$(on host entry_lines 1)" ] || fresh_piece 1 host Space
check_moves 1 host e -1 "the host's e while the viewer is stopped"
check_moves 1 host c 1 "the host's c while the viewer is stopped"
kill -CONT "$viewer"
same_page host remote || fail "the viewer did not catch up after its stall"

# ---- The round played from both sides to the game's end ----
# No key once the closing bars or the result show: the host's key would
# end the game-over screen unseen.
for ((i = 0; i < 80; i++)); do
  on host screen_text | grep -Eq '▓|GAME  OVER' && break
  if ((i % 3)); then on remote press Enter; else on host press Space; fi
  sleep 0.3
done
on host wait_for_screen 'YOU WON!' 20 || fail "no game over with drops from both sides"
on remote wait_for_screen 'YOU WON!' 5 || fail "the viewer does not show the game's end"

# ---- The host ends: the viewer says so and puts its terminal back ----
on host press_until z "$MENU_PATTERN" 5 || fail "no main menu after game over"
on host leave_game host
on remote check_restored rejoin 1
on remote wait_for_screen "^brickduel: the host's game ended$" 5 || fail "the viewer does not say the host ended"
echo "net_play: ok"
