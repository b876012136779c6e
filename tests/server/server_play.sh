#!/usr/bin/env bash
# The public server end to end, native clients in tmux panes on loopback:
# two people quick-match and play a round, both seeing the one page of
# their match; a watcher picks the live game from the list; a match
# process killed with SIGKILL sends its players back to the lobby with a
# notice while another match goes on; 500 connections from one address
# are refused in one line while that match's frames keep coming; the
# result page after a match, and Esc from it; SIGTERM
# ends the server and every client cleanly, leaving no process behind.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
E2E=$(dirname "$0")/../e2e
source "$E2E/lib_tmux.sh"
source "$E2E/lib_game.sh"
source "$E2E/lib_net.sh"

SERVER_PID=
server_cleanup() {
  [ -n "$SERVER_PID" ] && kill -KILL "$SERVER_PID" 2>/dev/null
  [ -n "${FLOOD_PID:-}" ] && kill "$FLOOD_PID" 2>/dev/null
  net_cleanup
}
trap server_cleanup EXIT

LOG=$E2E_DIR/server.log
DATA=$E2E_DIR/state/brickduel
mkdir -p "$(dirname "$DATA")" && mkdir -m 700 "$DATA"  # a --data folder must be there: a missing one is refused
"$GAME" --serve 0 --data "$DATA" 2>"$LOG" &
SERVER_PID=$!
wait_for_file "$LOG" 10 || fail "the server did not start"
PORT=$(grep -m1 -o 'serving on 127.0.0.1:[0-9]*' "$LOG" | cut -d: -f2)
[ -n "$PORT" ] || fail "no port in the server's log: $(cat "$LOG")"
[ "$(stat -c %a "$DATA")" = 700 ] || fail "the data folder is not 0700"

# lobby_join TERMINAL NAME: a native client in the server's lobby.
lobby_join() {
  on "$1" run_program "$2" "$WORK" "$(command_line "$GAME" --join "127.0.0.1:$PORT")"
  on "$1" wait_for_screen 'Quick match' 10 || fail "$2: no lobby"
}
# changing TERMINAL: the pane's page changes within a few seconds (frames flow).
changing() {
  local before
  before=$(on "$1" screen_text)
  on "$1" wait_until 6 eval '[ "$(screen_text)" != "$before" ]'
}
children() { ps -o pid= --ppid "$SERVER_PID" | tr -d ' '; }

tmux_start
TERMINALS[one]=$HOST_SOCKET
new_terminal two
new_terminal watcher

# Quick match: the first waits, the second pairs with them.
lobby_join one one
on one press q
on one wait_for_screen 'Waiting for an opponent' 5 || fail "no waiting page"
on one wait_for_screen '1 player online, 0 live games' 5 || fail "the waiting page has no counts"
lobby_join two two
on two press q
on one wait_for_screen 'Min Rows' 10 || fail "player one's match did not start"
on two wait_for_screen 'Min Rows' 10 || fail "player two's match did not start"
grep -q 'match 1 began: Guest 1 v Guest 2' "$LOG" || fail "no log line for the match"
same_page one two || fail "the two players see different pages of their match"

# A watcher picks the live game and sees its page with the count of watchers.
lobby_join watcher watcher
on watcher press w
on watcher wait_for_screen '1 +Guest 1 v Guest 2 +round 1' 5 || fail "the live game is not listed"
on watcher press 1
on watcher wait_for_screen ' 1 watching' 5 || fail "the watcher does not see the game"

# Another match goes on (the watcher, back in the lobby, plays the computer)
# while the first one's process is killed.
on watcher press Escape
on watcher wait_for_screen 'Quick match' 5 || fail "Esc did not take the watcher back to the lobby"
on watcher press c
on watcher wait_for_screen 'pick its level' 5 || fail "no level page"
on watcher press h   # Normal, the ladder's eighth level
on watcher wait_for_screen 'Min Rows' 10 || fail "the match with the computer did not start"
FIRST=$(children | head -n 1)
[ -n "$FIRST" ] || fail "no match process"
kill -KILL "$FIRST"
on one wait_for_screen 'stopped unexpectedly: back in the lobby' 10 || fail "player one was not told"
on two wait_for_screen 'stopped unexpectedly: back in the lobby' 5 || fail "player two was not told"
on one wait_for_screen 'Quick match' 5 || fail "player one is not in the lobby"
changing watcher || fail "the other match stopped too"

# The two pair again and play a round: player two drops until the stack
# tops out; both see its end.
on one press q
on one wait_for_screen 'Waiting for an opponent' 5 || fail "player one does not wait again"
on two press q
on two wait_for_screen 'Min Rows' 10 || fail "the second quick match did not start"
for ((i = 0; i < 80; i++)); do
  on one screen_text | grep -Eq 'End of (Round|Game)' && break
  on two press Space
  sleep 0.25
done
on one wait_for_screen 'End of (Round|Game)' 20 || fail "the round did not end"
on two wait_for_screen 'End of (Round|Game)' 5 || fail "player two does not see the round's end"
same_page one two || fail "the players see different round ends"

# A flood from one address: refused in one line each, the match runs on.
python3 - "$PORT" >"$E2E_DIR/flood.txt" <<'PY' &
import socket, sys, time
held, refused = [], 0
for _ in range(500):
    try:
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
        held.append(s)
    except OSError:
        refused += 1
time.sleep(0.5)
answers = 0
for s in held:
    s.setblocking(False)
    try:
        answers += b"too many connections" in s.recv(300)
    except OSError:
        pass
print(answers, flush=True)
time.sleep(30)
PY
FLOOD_PID=$!
wait_for_file "$E2E_DIR/flood.txt" 30 || fail "the flood did not finish"
[ "$(cat "$E2E_DIR/flood.txt")" -gt 400 ] || fail "the flood's connections were not refused in a line: $(cat "$E2E_DIR/flood.txt")"
grep -q 'refused 127.0.0.1: too many connections from your address' "$LOG" || fail "no refusal in the log"
changing watcher || fail "the match's frames stopped during the flood"
changing watcher || fail "the match's frames stopped after the flood"
kill "$FLOOD_PID" 2>/dev/null
wait "$FLOOD_PID" 2>/dev/null
FLOOD_PID=

# The pair's match played to its end: each native player sees its result
# on a page of its own; Esc takes one back to the lobby, and the other's
# page says there is no one left to ask for a rematch.
for ((i = 0; i < 300; i++)); do
  on one screen_text | grep -q 'Esc: back to the lobby' && break
  on two press Space
  sleep 0.2
done
on one wait_for_screen 'R: ask Guest 2 for a rematch' 20 || fail "no result page for player one"
on two wait_for_screen 'R: ask Guest 1 for a rematch' 5 || fail "no result page for player two"
on one press Escape
on one wait_for_screen 'Quick match' 5 || fail "Esc on the result page did not go back to the lobby"
on two wait_for_screen 'Guest 1 has gone: no rematch' 5 || fail "player two is not told player one has gone"

# Ctrl-C takes a native player from a match back to the lobby; an
# unrated game against the computer pauses as a local game does. The game
# started above may have ended by now, so the watcher starts new ones
# (Ctrl-C on the lobby's menu does nothing).
new_computer_match() {
  on watcher press c
  on watcher wait_for_screen 'pick its level' 5 || fail "no level page"
  on watcher press h
  on watcher wait_for_screen 'Min Rows' 10 || fail "the match with the computer did not start"
}
on watcher press C-c
on watcher wait_for_screen 'Quick match' 5 || fail "the native player is not in the lobby"
new_computer_match
on watcher press C-c
on watcher wait_for_screen 'You left your match' 5 || fail "Ctrl-C did not take the native player back to the lobby"
on watcher wait_for_screen 'Quick match' 5 || fail "the native player is not in the lobby"
new_computer_match
on watcher press Escape
on watcher wait_for_screen 'Paused' 5 || fail "an unrated game against the computer does not pause"
# Esc (go on), Esc (pause) and Ctrl-C in one breath: the terminal sends
# them as one burst, and the Ctrl-C still takes the player to the lobby.
on watcher press Escape Escape C-c
on watcher wait_for_screen 'You left your match' 5 || fail "Ctrl-C straight after Esc was lost"
on watcher wait_for_screen 'Quick match' 5 || fail "the native player is not in the lobby"

# SIGTERM: every client told and restored, the server ends 0, no child left.
kill -TERM "$SERVER_PID"
for t in one two watcher; do
  on $t check_restored $t 0
  on $t wait_for_screen '^brickduel: The server is stopping' 5 || fail "$t was not told the server stopped"
done
wait "$SERVER_PID"
status=$?
[ "$status" = 0 ] || fail "the server ended with $status"
SERVER_PID=
grep -q 'stopped$' "$LOG" || fail "no last log line"
echo "server_play: ok"
