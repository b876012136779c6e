#!/bin/bash
# The server's ssh door with Debian's OpenSSH client in tmux panes, on
# loopback: a client with a key and a guest reach the lobby, each terminal
# drawn by its TERM, a resize followed; two of them quick-match and play to
# the end; Xit leaves the client's terminal as it was; a command, a session
# with no terminal and a client that never speaks are refused; the host
# key's fingerprint is the same after a restart.
# Usage: ssh_door.sh BRICKDUEL [HEADLESS]
set -u
BRICKDUEL=$(realpath "$1")
HERE=$(dirname "$(realpath "$0")")
. "$HERE/../e2e/lib_tmux.sh"
. "$HERE/../e2e/lib_net.sh"

DATA="$E2E_DIR/data"
mkdir -m 700 "$DATA"  # a --data folder must be there: a missing one is refused
SERVER_PID=
stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  kill -TERM "$SERVER_PID" 2>/dev/null
  wait "$SERVER_PID" 2>/dev/null
  SERVER_PID=
}
trap 'stop_server; net_cleanup' EXIT

# A stalled handshake is dropped after a second here, not ten.
start_server() {
  : >"$E2E_DIR/server.log"
  BRICKDUEL_SSH_HANDSHAKE_MS=1000 "$BRICKDUEL" --serve 127.0.0.1:0 --data "$DATA" 2>"$E2E_DIR/server.log" &
  SERVER_PID=$!
  local waited=0
  until PORT=$(grep -o 'ssh on 127\.0\.0\.1:[0-9]*' "$E2E_DIR/server.log" | cut -d: -f2) && [ -n "$PORT" ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge 200 ] && fail "the server did not start: $(cat "$E2E_DIR/server.log")"
  done
}

host_fingerprint() {
  ssh-keyscan -t ed25519 -p "$PORT" 127.0.0.1 2>/dev/null | ssh-keygen -lf - | awk '{print $2}'
}

ssh-keygen -q -t ed25519 -N '' -f "$E2E_DIR/key" || fail "no client key"
start_server
SSH_OPTIONS="-p $PORT -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"

# ---- a client with a key, on a colour terminal ------------------------------------
tmux_start
tmux_run "ssh $SSH_OPTIONS -i $(shell_word "$E2E_DIR/key") alice@127.0.0.1; echo \$? >$E2E_DIR/alice.exit.tmp; stty -a >$E2E_DIR/alice.stty; mv $E2E_DIR/alice.exit.tmp $E2E_DIR/alice.exit"
wait_for_screen 'Pick the name' 10 || fail "a client with a key is not asked for a name"
grep -q 'ssh 127.0.0.1 arrived (key ' "$E2E_DIR/server.log" || fail "the key is not known: $(cat "$E2E_DIR/server.log")"
# The user name ssh logged in with is offered: Enter keeps it.
wait_for_screen 'Enter keeps it' 5 || fail "the ssh user name is not offered"
tmx send-keys -t main Enter
wait_for_screen 'Welcome, alice *$' 5 || fail "the offered name is not taken"
tmx capture-pane -p -e -t main | grep -q $'\e\\[[0-9;]*38;5;' || fail "no colours on a 256-colour terminal"
tmx resize-window -t main -x 60 -y 20
wait_for_screen 'needs at least 80x25 \(this is 60x20\)' 5 || fail "a resize is not followed"
# A larger terminal has the page in its middle (10 columns to its left).
tmx resize-window -t main -x 100 -y 31
wait_for_screen '^ {41}B R I C K D U E L *$' 5 || fail "the lobby is not centred at 100x31: $(screen_text)"
tmx resize-window -t main -x 80 -y 25
wait_for_screen 'Quick match' 5 || fail "the lobby does not come back at 80x25"

# ---- a guest, on a terminal without colours -------------------------------------------
new_terminal guest
on guest tmux_run "TERM=vt100 ssh $SSH_OPTIONS -o PubkeyAuthentication=no guest@127.0.0.1"
on guest wait_for_screen 'Quick match' 10 || fail "a guest does not reach the lobby"
grep -q 'ssh 127.0.0.1 arrived (guest)' "$E2E_DIR/server.log" || fail "the guest is not a guest"
on guest tmx capture-pane -p -e -t main >"$E2E_DIR/guest.screen"
grep -q $'\e\\[[0-9;]*\(3[0-7]\|38;5;[0-9]*\)m' "$E2E_DIR/guest.screen" && fail "colours on a vt100: $(cat -v "$E2E_DIR/guest.screen" | head -5)"

# ---- the two quick-match and play to the end ---------------------------------------
tmx send-keys -t main q
on guest tmx send-keys -t main q
wait_for_screen 'Lines' 10 || fail "no match for the key's client"
on guest wait_for_screen 'Lines' 10 || fail "no match for the guest"
for _ in $(seq 60); do
  screen_text | grep -q 'GAME  OVER' && break
  tmx send-keys -t main Space
  sleep 0.2
done
wait_for_screen 'GAME  OVER' 20 || fail "the match does not end"
on guest wait_for_screen 'GAME  OVER' 5 || fail "the guest does not see the end"
# A match's first seconds tell each player which side is theirs ("(you)"):
# a match this short may end with that line still up.
[ "$(screen_text | grep -v '(you)')" = "$(on guest screen_text | grep -v '(you)')" ] ||
  fail "the two players see different pages"

# ---- the result page: a rematch asked and taken, then back to the lobby ----------------
wait_for_screen 'R: ask Guest [0-9]+ for a rematch' 30 || fail "no result page with a rematch"
on guest wait_for_screen 'R: ask alice for a rematch' 5 || fail "the guest has no result page"
on guest tmx send-keys -t main r
wait_for_screen 'Guest [0-9]+ asks for a rematch: R to play again' 5 || fail "the rematch request is not shown"
tmx send-keys -t main r
wait_for_screen 'Lines' 10 || fail "the rematch did not start"
on guest wait_for_screen 'Lines' 10 || fail "the rematch did not start for the guest"
tmx send-keys -t main C-c
wait_for_screen 'You left your match' 5 || fail "Ctrl-C did not leave the rematch"
wait_for_screen 'Quick match' 5 || fail "the player is not back in the lobby"

# ---- Xit: the client ends, its terminal as the shell left it -------------------------
tmx send-keys -t main x
check_restored alice 0
wait_for_screen 'Goodbye' 2 || fail "no goodbye line"

# ---- refusals -------------------------------------------------------------------------
# shellcheck disable=SC2086
timeout 10 ssh $SSH_OPTIONS -o PubkeyAuthentication=no x@127.0.0.1 true </dev/null >"$E2E_DIR/exec.out" 2>&1
[ $? = 255 ] || fail "a command was run"
grep -q 'exec request failed' "$E2E_DIR/exec.out" || fail "a command is not refused: $(cat "$E2E_DIR/exec.out")"
# shellcheck disable=SC2086
timeout 10 ssh -T $SSH_OPTIONS -o PubkeyAuthentication=no x@127.0.0.1 </dev/null >"$E2E_DIR/notty.out" 2>&1
[ "$(grep -c . "$E2E_DIR/notty.out")" = 1 ] && grep -q 'needs a terminal' "$E2E_DIR/notty.out" ||
  fail "a session with no terminal is not refused in one line: $(cat "$E2E_DIR/notty.out")"

# A client that connects and never speaks: the banner, then the end.
started=$(date +%s%N)
timeout 8 bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT; cat <&3" >"$E2E_DIR/stall.out" || fail "a silent client was not dropped"
elapsed=$((($(date +%s%N) - started) / 1000000))
grep -q '^SSH-2.0-' "$E2E_DIR/stall.out" || fail "no banner for the silent client"
[ "$elapsed" -ge 900 ] || fail "the silent client was dropped before its time (${elapsed} ms)"
grep -q 'dropped: not in within' "$E2E_DIR/server.log" || fail "the drop is not logged"

# ---- the host key: kept, private, the same after a restart ------------------------------
[ "$(stat -c %a "$DATA/ssh_host_ed25519_key")" = 600 ] || fail "the host key is readable by others"
before=$(host_fingerprint)
[ -n "$before" ] || fail "no host key fingerprint"
stop_server
on guest wait_for_screen 'server|ended|closed' 10 || fail "the guest is not told the server ended"
start_server
after=$(host_fingerprint)
[ "$before" = "$after" ] || fail "the host key changed: $before then $after"
grep -q "$before" "$E2E_DIR/server.log" && fail "the fingerprint is in the log"
stop_server

# ---- a start refused for its host key makes no database ------------------------------
BAD="$E2E_DIR/bad-data"
mkdir -m 700 "$BAD"
echo 'not a key' >"$BAD/ssh_host_ed25519_key"
chmod 600 "$BAD/ssh_host_ed25519_key"
"$BRICKDUEL" --serve 127.0.0.1:0 --data "$BAD" 2>"$E2E_DIR/bad.log" && fail "a bad host key was taken"
grep -q 'host key' "$E2E_DIR/bad.log" || fail "the refusal does not name the host key: $(cat "$E2E_DIR/bad.log")"
[ "$(ls -A "$BAD")" = ssh_host_ed25519_key ] || fail "the refused start left files: $(ls -A "$BAD")"
echo PASS
