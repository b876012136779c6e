#!/usr/bin/env bash
# A player who joins before the host starts sees a line saying so and the
# host's waiting screen says who came and went; the host's away note hides
# nothing of the shop; the remote player's Esc only asks whether to leave.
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
# Joined before the host pressed Enter: the viewer says the game has not
# started, and the host's waiting screen that player 2 is there.
host_greet shop "$PROBE" --host 0
viewer_start remote remote join
viewer_shows remote
on remote wait_for_screen 'The host has not started the game yet' 10 || fail "the early viewer shows no line"
on host wait_for_screen '^Player 2 has connected\.$' 5 || fail "the host is not told that player 2 connected"
on remote press Escape
on remote wait_for_screen 'Leave the game\? Esc again to leave' 5 || fail "Esc does not ask before the game"
on remote press Escape
on remote check_restored remote 0
on remote wait_for_screen '^brickduel: you left the game$' 5 || fail "Esc twice does not leave"
on host wait_for_screen '^Player 2 has left' 5 || fail "the host is not told that player 2 left"
host_enter shop
on host wait_for_screen "$SHOP_PATTERN" 10 || fail "no shop on the host"
# The away note hides nothing of the shop: both status rows stay whole.
on host wait_for_screen 'Player 2 away  join ' 5 || fail "the host does not show that player 2 is away"
for row in 24 25; do
  on host screen_text | sed -n "${row}p" | grep -Eq 'Bucks: +10 .*Next: On/Off$' ||
    fail "the away note covers status row $row: $(on host screen_text | sed -n "${row}p")"
done
viewer_start remote remote join
viewer_shows remote
on remote wait_for_screen '^ Player 2 +Bucks: +10 ' 10 || fail "the viewer does not show the shop"

# Esc in the shop (as its text says) only asks the remote player; the
# question goes by itself.
on remote press Escape
on remote wait_for_screen 'Leave the game\? Esc again to leave' 5 || fail "a single Esc does not ask"
on remote wait_for_format '#{alternate_on}' 1 1 || fail "a single Esc left the game"
on remote wait_until 6 eval '! screen_text | grep -q "Leave the game"' || fail "the question stays"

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
