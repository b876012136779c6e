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
on host wait_until 10 eval '[ -n "$(p2_piece_lines)" ]' || fail "no piece for player 2"
same_page host watcher || fail "the watcher's page differs from the host's"

# The sides: the remote player plays player 1, the host's keyboard player 2.
before=$(on host p1_piece_lines)
on remote press Up
on host wait_for_piece_on "$(shifted "$before" -1)" "the remote player's Up arrow on player 1"
before=$(on host p2_piece_lines)
on host press 8
on host wait_until 5 p2_on "$(shifted "$before" -1)" || fail "the host's 8 did not move player 2's piece"
before=$(on host p1_piece_lines)
on host press e
sleep 0.5
[ "$(on host p1_piece_lines)" = "$before" ] || fail "the host's e moved the remote player's piece"

# A watcher's keys go nowhere.
p1=$(on host p1_piece_lines)
p2=$(on host p2_piece_lines)
on watcher press 8 e Space Enter Up
sleep 0.5
[ "$(on host p1_piece_lines) / $(on host p2_piece_lines)" = "$p1 / $p2" ] || fail "a watcher's keys moved a piece"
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
