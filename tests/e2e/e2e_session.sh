#!/usr/bin/env bash
# A whole session of the real game in tmux (80x25): intro, main menu,
# options (game music and sound switched off), a few seconds of a round,
# game over back to the menu, X, the farewell screen; then the settings
# file written with the switches and the terminal as the shell left it.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

tmux_start
game_start session
[ "$(pane_format '#{cursor_flag}')" = 0 ] || fail "the cursor shows during the intro"
intro_to_menu
wait_for_screen '^ +Play Game' 5 || fail "menu: no Play Game"
wait_for_screen '^ +Options' 5 || fail "menu: no Options"
wait_for_screen '^ +Credits' 5 || fail "menu: no Credits"

# ---- Options: G and S switch game music and sound off in place ----
press o
wait_for_screen 'Options Menu' 5 || fail "no options menu"
wait_for_screen '^ +Game Music: +On' 5 || fail "game music not On without a settings file"
press g
wait_for_screen '^ +Game Music: +Off' 5 || fail "G did not switch game music off"
press s
wait_for_screen '^ +Sound +Off' 5 || fail "S did not switch sound off"
wait_for_screen '^ +Monitor Mode +Color' 5 || fail "monitor mode changed"
press e
wait_for_screen "$MENU_PATTERN" 5 || fail "E did not return to the main menu"

# ---- Credits and back ----
press c
wait_for_screen 'Game Testers:' 5 || fail "no credits screen"
press z
wait_for_screen "$MENU_PATTERN" 5 || fail "no main menu after the credits"

# ---- A round: the pieces fall by themselves and answer their keys ----
start_round
wait_for_screen '^ +▼▼ +▼▼' 5 || fail "no limit markers above the Well"
check_key_moves c 1 "player 1 Down"
check_key_moves e -1 "player 1 Up"
# Gravity: player 1's piece travels right across the Well with no key.
first=$(screen_text | sed -n '13,22p' | md5sum)
waited=0
while [ "$(screen_text | sed -n '13,22p' | md5sum)" = "$first" ]; do
  sleep 0.1
  waited=$((waited + 1))
  [ "$waited" -ge 100 ] && fail "nothing moved in the Well for 10 s"
done
top_out
[ -e "$WORK/zelkovar.prm" ] && fail "settings written before the end"

# ---- X, the farewell screen, a key: exit 0 and the terminal restored ----
leave_game session
[ -f "$WORK/zelkovar.prm" ] || fail "no settings file written"
[ "$(stat -c %s "$WORK/zelkovar.prm")" = 3 ] || fail "settings file is not 3 bytes"
[ "$(settings_bytes "$WORK/zelkovar.prm")" = "0 0 1" ] ||
  fail "settings bytes $(settings_bytes "$WORK/zelkovar.prm"), expected 0 0 1 (music off, sound off, colour)"
check_dir_holds "$WORK" zelkovar.prm
# The shell's prompt is back on a screen the program left blank.
wait_for_screen '^\$ *$' 5 || fail "no shell prompt after the game"

# ---- The next run reads the file: both switches still off ----
game_start reread
intro_to_menu
press o
wait_for_screen '^ +Game Music: +Off' 5 || fail "the saved game music switch was not read"
wait_for_screen '^ +Sound +Off' 5 || fail "the saved sound switch was not read"
press g
wait_for_screen '^ +Game Music: +On' 5 || fail "G did not switch game music back on"
press e
wait_for_screen "$MENU_PATTERN" 5 || fail "no main menu"
leave_game reread
[ "$(settings_bytes "$WORK/zelkovar.prm")" = "1 0 1" ] ||
  fail "second save: $(settings_bytes "$WORK/zelkovar.prm"), expected 1 0 1"
check_dir_holds "$WORK" zelkovar.prm

echo "e2e_session: ok"
