#!/usr/bin/env bash
# Whole games of the real program in tmux: player 2 tops out (Enter after
# Enter), the result box stands on the winner's side, any key leads back to
# the main menu, and the next game starts afresh; then player 1 tops out.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

# result_side: "left" or "right", where the game-over screen shows "YOU WON!".
result_side() {
  local line column
  line=$(grep -m1 'YOU WON!' "$E2E_DIR/game_over.txt")
  column=${line%%YOU WON!*}
  [ "${#column}" -lt 40 ] && echo left || echo right
}

tmux_start
game_start game
intro_to_menu

# ---- Game 1: player 2 drops until a new piece does not fit ----
start_round
top_out Enter
[ "$(result_side)" = left ] || fail "player 1 won but the result box is on the $(result_side)"

# ---- Game 2 starts afresh: level 0, no Bucks, an empty Well ----
start_round
wait_for_screen '║ +0 +║' 5 || fail "game 2: no level 0"
lines=$(p1_piece_lines)
[ "$(wc -w <<<"$lines")" -le 4 ] || fail "game 2: player 1's half is not empty: lines $lines"
check_key_moves c 1 "game 2: player 1 Down"
top_out Space
[ "$(result_side)" = right ] || fail "player 2 won but the result box is on the $(result_side)"

# Keys typed during the game never end the menu: it is still there.
sleep 0.3
wait_for_screen "$MENU_PATTERN" 1 || fail "the menu went away after game over"
leave_game game
echo "e2e_game: ok"
