#!/usr/bin/env bash
# The remote player buys in the shop between rounds with its own keys, the
# host's keyboard buys only for player 1, the host's Esc closes the shop, and
# the viewer then says the host's game ended and puts its terminal back.
# $1 the game, $2 the headless driver (unused); the test-only program
# net_shop_probe (start-up, hosting, then the shop) is built beside the game.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
PROBE=$(dirname "$GAME")/net_shop_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"
source "$(dirname "$0")/lib_net.sh"

SHOP_PATTERN='Esc leave the shop'

tmux_start
new_terminal remote
host_start shop "$PROBE" --host 0
on host wait_for_screen "$SHOP_PATTERN" 10 || fail "no shop on the host"
viewer_start remote remote join
viewer_shows remote
on remote wait_for_screen '^ Player 2 +Bucks: +10 ' 10 || fail "the viewer does not show the shop"

on remote press 2  # player 2 buys a slower speed for 3 Bucks
on host wait_for_screen '^ Player 2 +Bucks: +7 ' 5 || fail "the remote player's purchase did not show on the host"
on remote wait_for_screen '^ Player 2 +Bucks: +7 ' 5 || fail "the remote player's purchase did not show on the viewer"
on host wait_for_screen '^ Player 1 +Bucks: +10 ' 1 || fail "the remote player's key bought for player 1"

on host press 8  # player 2's key on the host's keyboard: no longer player 2's
sleep 0.5
on host wait_for_screen '^ Player 2 +Bucks: +7 ' 1 || fail "the host's keyboard bought for the remote player"
on host press c  # player 1 buys a slower speed
on host wait_for_screen '^ Player 1 +Bucks: +7 ' 5 || fail "player 1's purchase on the host did not show"
same_page host remote || fail "the viewer's shop differs from the host's"

on host press Escape
on host check_restored shop 0
on remote check_restored remote 1
on remote wait_for_screen "^brickduel: the host's game ended$" 5 || fail "the viewer does not say the host ended"
echo "net_shop: ok"
