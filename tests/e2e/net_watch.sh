#!/usr/bin/env bash
# Watchers of a hosted game whose remote player plays side 1: a watcher
# sees the host's page, its keys move nothing, a join code does not let it
# watch, Esc leaves; the remote player's keys move player 1's piece while
# the host's keyboard moves player 2's. When the host is killed, every
# viewer says so in one line, exits 1 and puts its terminal back.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"
source "$(dirname "$0")/lib_net.sh"

tmux_start
new_terminal remote
new_terminal watcher
host_start host "$GAME" --host 0 --remote 1
on host wait_for_screen 'Player 1 away  join ' 5 || fail "the host does not show that player 1 is away"
viewer_start remote remote join
viewer_start watcher wrong watch "$JOIN_CODE"
on watcher check_restored wrong 1
on watcher wait_for_screen '^brickduel: the host refused: wrong watch code$' 5 || fail "a join code let a watcher in"
viewer_start watcher watcher watch
viewer_shows remote
viewer_shows watcher
on host intro_to_menu
on host start_round
same_page host watcher || fail "the watcher's page differs from the host's"

# The sides: the remote player plays player 1, the host's keyboard player 2.
fresh_piece 1 remote Space
fresh_piece 2 host Enter
check_moves 1 remote Up -1 "the remote player's Up arrow" other
check_moves 2 host 8 -1 "the host's 8" other
check_moves 1 host e 0 "the host's e (player 1's key)" other

# A watcher's keys go nowhere.
fresh_piece 1 remote Space
fresh_piece 2 host Enter
check_moves 1 watcher e 0 "a watcher's e" other
check_moves 2 watcher 8 0 "a watcher's 8" other
check_moves 1 watcher Up 0 "a watcher's Up arrow" other
same_page host watcher || fail "the watcher's page differs from the host's after play"

# The host is killed: both viewers say so and put their terminals back.
host=$(on host game_pid) || fail "no host process"
kill -TERM "$host"
on host check_restored host 143
on remote check_restored remote 1
on remote wait_for_screen '^brickduel: the host closed the connection' 5 || fail "the player is not told"
on watcher check_restored watcher 1
on watcher wait_for_screen '^brickduel: the host closed the connection' 5 || fail "the watcher is not told"
echo "net_watch: ok"
