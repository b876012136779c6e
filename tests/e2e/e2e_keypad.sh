#!/usr/bin/env bash
# The numeric keypad in tmux: every key reads as the key printed on it
# (Enter as 13, the digits and symbols as themselves) whatever the terminal
# type inside, and player 2 drops with keypad Enter until a new piece no
# longer fits.
# $1 the game, $2 the headless driver (unused); the test-only program
# terminal_probe is built beside the game.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
PROBE=$(dirname "$GAME")/terminal_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

tmux_start

for term in "$(pick_term)" screen xterm vt100; do
  infocmp "$term" >/dev/null 2>&1 || continue
  run_program "probe_$term" "$E2E_DIR" "TERM=$term $PROBE"
  wait_for_screen '^terminal probe: Esc ends' 10 || fail "$term: the probe did not show"
  for key in KPEnter KP0 KP1 KP2 KP3 KP4; do press "$key"; done
  wait_for_screen '^count 6$' 5 || fail "$term: six keypad keys were not read"
  wait_for_screen '^keys: 13 48 49 50 51 52$' 5 || fail "$term: Enter and 0-4 on the keypad"
  for key in KP5 KP6 KP7 KP8 KP9 KP/ KP\* KP- KP+ KP.; do press "$key"; done
  wait_for_screen '^count 16$' 5 || fail "$term: ten more keypad keys were not read"
  wait_for_screen '^keys: 53 54 55 56 57 47 42 45 43 46$' 5 || fail "$term: 5-9 and symbols on the keypad"
  press Escape
  check_restored "probe_$term" 0
done

# ---- Player 2's Drop on the keypad ----
game_start game
intro_to_menu
start_round
top_out KPEnter
won=$(grep -m1 'YOU WON!' "$E2E_DIR/game_over.txt") || fail "no result after keypad Enter drops"
before=${won%%YOU WON!*}
[ "${#before}" -lt 40 ] || fail "player 2 topped out, yet player 1 is not the winner"
leave_game game
echo "e2e_keypad: ok"
