#!/usr/bin/env bash
# Options and key redefinition in the real program (tmux): D shows the
# default keys, K reads sixteen new ones typed at a terminal, D shows them,
# and in the next round player 1's new keys move the piece while the old
# ones do nothing; the new Drop key plays the game out.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

# key_row NAME P1 P2: the Key Settings box line for one action.
key_row() { wait_for_screen "║  $1 +$2 +$1 +$3 +║" 5 || fail "key settings: $1 is not '$2' / '$3'"; }

tmux_start
game_start keys
intro_to_menu
press o
wait_for_screen 'Options Menu' 5 || fail "no options menu"

# ---- D: the defaults ----
press d
wait_for_screen '║  Key Settings' 5 || fail "D shows no key settings"
key_row Up e 8
key_row Drop Spc '<┘'
key_row 'Shopping 1' Tab /
press z
wait_for_screen '^ +Reset Key Settings *$' 5 || fail "the key box did not close"

# ---- K: sixteen new keys, player 1's eight then player 2's ----
press k
wait_for_screen '║  Key Settings' 5 || fail "K shows no key settings"
for key in i k j l m n o u t g y h b 1 3 7; do press -l "$key"; done
wait_for_screen '^ +Reset Key Settings *$' 10 || fail "the key box did not close after sixteen keys"
if screen_text | grep -q 'Not Unique'; then fail "sixteen different keys were called not unique"; fi

press d
wait_for_screen '║  Key Settings' 5 || fail "D shows no key settings after K"
key_row Up i t
key_row Down k g
key_row Rotate j y
key_row Lower l h
key_row Drop m b
key_row 'Shopping 1' n 1
key_row 'Shopping 2' o 3
key_row 'Shopping 3' u 7
press z
wait_for_screen '^ +Reset Key Settings *$' 5 || fail "the key box did not close"
press e
wait_for_screen "$MENU_PATTERN" 5 || fail "no main menu after the options"

# ---- A round with the new keys ----
start_round
check_key_moves k 1 "the new Down (k)"
check_key_moves i -1 "the new Up (i)"
# The old Down and Up are no longer player 1's keys.
before=$(p1_piece_lines)
press c
press e
press k  # answered only after c and e have been read
wait_for_piece_on "$(shifted "$before" 1)" "old keys c/e then k: the piece on lines '$before'"
top_out m
leave_game keys
echo "e2e_options_keys: ok"
