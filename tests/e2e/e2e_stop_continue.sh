#!/usr/bin/env bash
# In tmux: stopped with SIGSTOP (which no program can catch) and continued
# with the shell's fg, every mode -- a round, a replay, a watcher -- takes
# the terminal back (raw mode, alternate screen) and draws its whole
# picture over what the shell wrote meanwhile. Keys typed but not read when
# the terminal is given back never reach the shell.
# $1 the game, $2 the headless driver; terminal_probe is built beside the game.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$(realpath "$1")
HEADLESS=$(realpath "$2")
PROBE=$(dirname "$GAME")/terminal_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"
source "$(dirname "$0")/lib_net.sh"

# start_alone COMMAND...: the program alone at the end of its command line,
# so the shell's list does not go on when it stops.
start_alone() {
  press C-u
  tmux_run "clear; cd '$WORK'; $*"
  wait_for_format '#{alternate_on}' 1 20 || fail "$*: did not take the terminal"
}

# stop_and_continue WHAT: SIGSTOP, the shell takes over and says so; fg.
stop_and_continue() {
  local pid
  pid=$(game_pid) || fail "$1: no process"
  kill -STOP "$pid"
  wait_for_screen 'Stopped' 5 || fail "$1: the shell did not notice the stop"
  tmux_run fg
  wait_for_format '#{alternate_on}' 1 5 || fail "$1: not back on the alternate screen"
  wait_until 5 eval '! screen_text | grep -q Stopped' || fail "$1: the shell's text is left on the picture"
}

# ended_cleanly WHAT: the terminal as the shell had it once the program ended.
ended_cleanly() {
  wait_for_format '#{alternate_on}' 0 10 || fail "$1: still on the alternate screen after the end"
  wait_for_format '#{cursor_flag}' 1 5 || fail "$1: the cursor hidden after the end"
  rm -f "$E2E_DIR/$1.stty"
  tmux_run "stty -a >$E2E_DIR/$1.stty"
  wait_for_file "$E2E_DIR/$1.stty" 5 || fail "$1: no modes recorded"
  grep -Eq '(^|[ ;])icanon( |;|$)' "$E2E_DIR/$1.stty" || fail "$1: raw modes left at the end"
}

# same_top A B: terminals A and B show the same page above the bottom line
# (where the host's own note on its remote player is drawn).
same_top() {
  local try
  for ((try = 0; try < 100; try++)); do
    [ "$(on "$1" screen_text | head -n 24)" = "$(on "$2" screen_text | head -n 24)" ] && return 0
    sleep 0.1
  done
  return 1
}

tmux_start

# ---- A round: stopped, continued, played on ------------------------------------------
start_alone "$(shell_word "$GAME")"
intro_to_menu
start_round
stop_and_continue round
wait_for_screen "$ROUND_PATTERN" 5 || fail "round: the picture did not come back"
# Raw mode again: a key alone moves the piece.
check_key_moves c 1 "round: after the stop"
kill -TERM "$(game_pid)"
ended_cleanly round

# ---- A replay, paused, stopped and continued; q still ends it ------------------------
cat >"$E2E_DIR/menu.script" <<'EOF'
wait 2500 ms
key <Space>
wait 2000 ms
key <Space>
wait 500 ms
key o
wait 8000 ms
EOF
mkdir -p "$E2E_DIR/headless"
(cd "$E2E_DIR/headless" && "$HEADLESS" --record ../menu.rec ../menu.script >/dev/null)
[ -s "$E2E_DIR/menu.rec" ] || fail "replay: no recording made"
start_alone "$(command_line "$GAME" --replay "$E2E_DIR/menu.rec")"
wait_for_screen 'Options Menu' 20 || fail "replay: the recording does not show"
press Space
stop_and_continue replay
wait_for_screen 'Options Menu' 5 || fail "replay: the picture did not come back"
press q
ended_cleanly replay

# ---- A watcher of a hosted game: stopped, continued, Esc leaves ----------------------
new_terminal watcher
host_start host "$GAME" --host 0
on watcher start_alone "$(command_line "$GAME" --watch "$JOIN_ADDRESS" --code "$WATCH_CODE")"
on host wait_for_screen 'Q U O R V E X' 20 || fail "host: no logo"
same_top host watcher || fail "watcher: not the host's page"
on watcher stop_and_continue watcher
same_top host watcher || fail "watcher: the picture did not come back"
on watcher press Escape
on watcher ended_cleanly watcher
kill -TERM "$(on host game_pid)"

# ---- Keys waiting when the terminal is given back are thrown away -------------------
# Started from a shell that does not read the terminal while it waits, the
# stopped probe leaves the keys typed meanwhile in the terminal's queue;
# SIGTERM then ends it, and the interactive shell must find none of them.
run_program flush "$WORK" "bash -c '$(shell_word "$PROBE"); true'"
wait_for_screen '^terminal probe: Esc ends' 10 || fail "flush: the probe did not show"
# The probe is the child of the pane's bash -c.
outer=$(game_pid) || fail "flush: no bash -c process"
pid=$(ps -o pid= --ppid "$outer" | head -n 1 | tr -d ' ')
[ -n "$pid" ] || fail "flush: no probe process"
kill -STOP "$pid"
sleep 0.3
tmx send-keys -t main -l 'LEAKED'
press Right Right
sleep 0.3
kill -TERM "$pid"
kill -CONT "$pid"
check_restored flush 0
sleep 0.5
screen_text | grep -q 'LEAKED\|\[C' && fail "flush: keys left for the shell: $(screen_text | grep 'LEAKED\|\[C')"

echo "e2e_stop_continue: ok"
