#!/usr/bin/env bash
# Two gamepads in tmux (a terminal that reports no key releases, where two
# held keys cannot both repeat): the game with SDL's virtual controllers
# (pad_probe, built beside the game). Both players hold a d-pad button at
# once and both pieces keep moving; let go, one press moves a piece once;
# a controller unplugged while held stops; --no-gamepads reads none.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
PROBE=$(dirname "$1")/pad_probe
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"
[ -x "$PROBE" ] || fail "$PROBE not built"

FIFO=$E2E_DIR/pads
mkfifo "$FIFO"
# SDL's button numbers: the d-pad's up and down.
UP=11 DOWN=12
pads() { printf '%s\n' "$@" >"$FIFO"; }

# The lines (13-22) on which player 2's half of the Well (columns 41-76) shows anything.
p2_piece_lines() {
  local -a shown
  local n out="" half
  mapfile -t shown < <(screen_text)
  for ((n = 13; n <= 22; n++)); do
    half=${shown[n - 1]:40:36}
    [[ $half == *[^\ ]* ]] && out+="${out:+ }$n"
  done
  echo "$out"
}
first() { echo "${1%% *}"; }
last() { echo "${1##* }"; }

tmux_start

# ---- Both players hold at once ----
run_program pads "$WORK" "PAD_PROBE_FIFO=$(shell_word "$FIFO") $(shell_word "$PROBE")"
wait_for_format '#{alternate_on}' 1 20 || fail "pads: the game did not start"
intro_to_menu
start_round
pads plug plug
sleep 0.3
one=$(p1_piece_lines) two=$(p2_piece_lines)
[ "$(first "$one")" -gt 13 ] && [ "$(last "$one")" -lt 22 ] && [ "$(first "$two")" -gt 13 ] &&
  [ "$(last "$two")" -lt 22 ] || fail "the pieces start at an edge: '$one' '$two'"
pads "down 0 $DOWN" "down 1 $UP"
# Held, both go on to their edges, however long a loaded machine takes to
# take the controllers in.
at_edges() { [ "$(last "$(p1_piece_lines)")" = 22 ] && [ "$(first "$(p2_piece_lines)")" = 13 ]; }
for ((waited = 0; waited < 200; waited++)); do at_edges && break; sleep 0.05; done
held1=$(p1_piece_lines) held2=$(p2_piece_lines)
at_edges || fail "both held: player 1 on '$held1' (from '$one'), player 2 on '$held2' (from '$two')"
pads "up 0 $DOWN" "up 1 $UP"
sleep 0.3
# Let go, a press moves a piece once.
pads "down 0 $UP"
sleep 0.1
pads "up 0 $UP"
pads "down 1 $DOWN"
sleep 0.1
pads "up 1 $DOWN"
sleep 1.2
[ "$(p1_piece_lines)" = "$(shifted "$held1" -1)" ] && [ "$(p2_piece_lines)" = "$(shifted "$held2" 1)" ] ||
  fail "one press each: '$(p1_piece_lines)' '$(p2_piece_lines)' from '$held1' '$held2'"
# Unplugged while held: one move, no repeat.
before=$(p1_piece_lines)
pads "down 0 $DOWN"
sleep 0.15
pads "unplug 0"
sleep 1.2
[ "$(p1_piece_lines)" = "$(shifted "$before" 1)" ] || fail "unplugged while held: '$(p1_piece_lines)' from '$before'"
pid=$(game_pid) || fail "no game process"
kill -TERM "$pid"
check_restored pads 143

# ---- --no-gamepads: the same controllers move nothing ----
run_program none "$WORK" "PAD_PROBE_FIFO=$(shell_word "$FIFO") $(shell_word "$PROBE") --no-gamepads"
wait_for_format '#{alternate_on}' 1 20 || fail "none: the game did not start"
intro_to_menu
start_round
pads plug
sleep 0.3
before=$(p1_piece_lines)
pads "down 0 $DOWN"
sleep 1
[ "$(p1_piece_lines)" = "$before" ] || fail "--no-gamepads: the piece moved from '$before' to '$(p1_piece_lines)'"
pid=$(game_pid) || fail "no game process"
kill -TERM "$pid"
check_restored none 143
echo "e2e_gamepads: ok"
