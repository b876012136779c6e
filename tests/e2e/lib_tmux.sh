# Shared helpers for the end-to-end tests: a private tmux server (its own
# socket, so parallel tests and a user's tmux never meet), a shell in an
# 80x25 pane, and polling with timeouts. Sourced, not run.

TMUX_SOCKET="brickduel-e2e-$$-$RANDOM"
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-e2e.XXXXXX")

tmx() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }

e2e_cleanup() {
  tmx kill-server 2>/dev/null || true
  [ -n "${E2E_KEEP:-}" ] || rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  tmx capture-pane -p -t main >&2 2>/dev/null || true
  exit 1
}

# The terminal type inside the pane: the best one this machine knows.
pick_term() {
  local t
  for t in tmux-256color screen-256color screen; do
    if infocmp "$t" >/dev/null 2>&1; then echo "$t"; return; fi
  done
  echo screen
}

# Starts the server with a plain shell in an 80x25 pane named "main".
tmux_start() {
  local term
  term=$(pick_term)
  tmx -u new-session -d -x 80 -y 25 -s main \
    "env -i HOME=$E2E_DIR HISTFILE= PATH=$PATH LANG=C.UTF-8 TERM=$term PS1='$ ' bash --norc --noprofile -i" ||
    fail "tmux did not start"
  tmx set-option -g status off
  tmx resize-window -t main -x 80 -y 25 2>/dev/null || true
  wait_for_screen '\$' 10 || fail "no shell prompt"
}

# Types a command line into the pane's shell.
tmux_run() { tmx send-keys -t main -l "$1"; tmx send-keys -t main Enter; }
# A path as one word of such a command line, wherever the checkout lives.
shell_word() { printf '%q' "$1"; }

screen_text() { tmx capture-pane -p -t main; }
# The pane's text with every line the terminal wrapped joined again: what
# was printed, however long its lines (a deep checkout's paths).
printed_text() { tmx capture-pane -p -J -t main; }
pane_format() { tmx display-message -p -t main "$1"; }

# wait_for_screen REGEX SECONDS: polls the pane until a line matches.
wait_for_screen() {
  local pattern=$1 limit=${2:-10} waited=0
  while ! screen_text | grep -Eq -- "$pattern"; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge $((limit * 20)) ] && return 1
  done
  return 0
}

# wait_for_file PATH SECONDS: polls until the file exists and is not empty.
wait_for_file() {
  local path=$1 limit=${2:-10} waited=0
  while [ ! -s "$path" ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge $((limit * 20)) ] && return 1
  done
  return 0
}

# wait_for_format FORMAT VALUE SECONDS: polls a tmux pane variable.
wait_for_format() {
  local format=$1 value=$2 limit=${3:-10} waited=0
  while [ "$(pane_format "$format")" != "$value" ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge $((limit * 20)) ] && return 1
  done
  return 0
}

# The pid of the program the pane's shell is running in the foreground.
foreground_pid() {
  local shell
  shell=$(pane_format '#{pane_pid}')
  ps -o pid= --ppid "$shell" | head -n 1 | tr -d ' '
}

# check_restored NAME STATUS: after a program run from the pane's shell
# (which records NAME.exit and NAME.stty in $E2E_DIR), the terminal is as
# the shell left it: line editing and echo on, cursor shown, the normal
# screen back; the program ended with the expected status.
check_restored() {
  local name=$1 expected_exit=$2
  wait_for_file "$E2E_DIR/$name.exit" 20 || fail "$name: the program did not end"
  [ "$(cat "$E2E_DIR/$name.exit")" = "$expected_exit" ] ||
    fail "$name: exit status $(cat "$E2E_DIR/$name.exit"), expected $expected_exit"
  grep -Eq '(^|[ ;])icanon( |;|$)' "$E2E_DIR/$name.stty" || fail "$name: icanon off afterwards"
  grep -Eq '(^|[ ;])echo( |;|$)' "$E2E_DIR/$name.stty" || fail "$name: echo off afterwards"
  grep -Eq '(^|[ ;])isig( |;|$)' "$E2E_DIR/$name.stty" || fail "$name: isig off afterwards"
  wait_for_format '#{cursor_flag}' 1 5 || fail "$name: cursor hidden afterwards"
  wait_for_format '#{alternate_on}' 0 5 || fail "$name: still on the alternate screen"
}

# run_logged NAME COMMAND: runs COMMAND from the pane's shell while tmux
# logs every byte the pane receives; the bytes the command wrote (between
# two markers the shell prints around it) are left in $E2E_DIR/NAME.bytes
# and its exit status in $E2E_DIR/NAME.exit.
run_logged() {
  local name=$1 command=$2 log="$E2E_DIR/$1.log"
  rm -f "$E2E_DIR/$name.exit" "$log"
  tmx pipe-pane -t main "cat >>'$log'"
  tmux_run "echo BEGIN-\$((6*7)); $command; echo \$? >$E2E_DIR/$name.exit.tmp; echo END-\$((6*7)); mv $E2E_DIR/$name.exit.tmp $E2E_DIR/$name.exit"
  wait_for_file "$E2E_DIR/$name.exit" 20 || fail "$name: the program did not end"
  wait_for_screen '^END-42' 5 || fail "$name: no end marker"
  tmx pipe-pane -t main
  python3 - "$log" "$E2E_DIR/$name.bytes" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
start = data.index(b'BEGIN-42\r\n') + len(b'BEGIN-42\r\n')
open(sys.argv[2], 'wb').write(data[start:data.index(b'END-42', start)])
PY
}
