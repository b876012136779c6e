#!/usr/bin/env bash
# Resizing the terminal during a round: below 80x25 a one-line notice of the
# size needed replaces the picture, the round goes on meanwhile, and at
# 80x25 again the whole picture is back and the pieces answer their keys;
# a larger terminal shows the picture in its middle.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

NOTICE_PATTERN='^Brickduel needs at least 80x25 \(this is'

tmux_start
game_start resize
intro_to_menu
start_round
check_key_moves c 1 "before the resize"

for size in "60 20" "80 20" "70 25"; do
  set -- $size
  tmx resize-window -t main -x "$1" -y "$2"
  wait_for_screen "^Brickduel needs at least 80x25 \\(this is $1x$2\\)\$" 10 || fail "no notice at $1x$2"
  [ "$(screen_text | grep -c .)" = 1 ] || fail "more than the notice shows at $1x$2"
  # A key typed while the picture is away still reaches the round.
  tmx resize-window -t main -x 80 -y 25
  wait_for_screen "$ROUND_PATTERN" 10 || fail "the round screen did not come back after $1x$2"
  if screen_text | grep -Eq "$NOTICE_PATTERN"; then fail "the notice stayed after $1x$2"; fi
  wait_for_screen '^ +▼▼ +▼▼' 5 || fail "limit markers missing after $1x$2"
  wait_for_screen '^ +▲▲ +▲▲' 5 || fail "lower limit markers missing after $1x$2"
  wait_for_screen '^█{78}$' 5 || fail "Well frame missing after $1x$2"
done

# A terminal larger than the page shows it in its middle: 100x31 leaves 3
# lines above it and 10 columns to its left; at 80x25 it is back at home.
tmx resize-window -t main -x 100 -y 31
wait_for_screen '^ {10}█{78} *$' 10 || fail "the page is not centred at 100x31: $(screen_text)"
first=$(screen_text | grep -n -m1 . | cut -d: -f1)
[ "$first" = 4 ] || fail "the page starts on line $first at 100x31, not 4: $(screen_text)"
tmx resize-window -t main -x 80 -y 25
wait_for_screen '^█{78}$' 10 || fail "the page is not at home at 80x25 again"

# The round went on: the piece still moves with its keys, and drops lock.
wait_for_piece 10 || fail "no piece for player 1 after the resizes"
check_key_moves e -1 "after the resizes"

# A key pressed while the terminal is too small is not lost.
before=$(p1_piece_lines)
tmx resize-window -t main -x 60 -y 20
wait_for_screen "$NOTICE_PATTERN" 10 || fail "no notice"
press c
tmx resize-window -t main -x 80 -y 25
wait_for_screen "$ROUND_PATTERN" 10 || fail "the round screen did not come back"
wait_for_piece_on "$(shifted "$before" 1)" "a key while too small: the piece on lines '$before'"

top_out Space
leave_game resize
echo "e2e_resize: ok"
