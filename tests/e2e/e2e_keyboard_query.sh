#!/usr/bin/env bash
# In tmux, which answers the device attributes but not the kitty keyboard
# query: the program asks, notices no support, pushes no flags, asks for no
# focus reports and reads keys as ever.
# $1 the game, $2 the headless driver (unused); terminal_probe is built
# beside the game.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$(realpath "$1")
PROBE=$(dirname "$GAME")/terminal_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

tmux_start

log="$E2E_DIR/query.log"
tmx pipe-pane -t main "cat >>'$log'"
run_program query "$WORK" "$(shell_word "$PROBE")"
wait_for_screen '^terminal probe: Esc ends' 10 || fail "query: the probe did not show"
press c KP2 Up
wait_for_screen '^keys: 99 50 0:72$' 5 || fail "query: keys not read as before"
press Escape
check_restored query 0
tmx pipe-pane -t main
grep -qF $'\e[?u\e[c' "$log" || fail "query: the terminal was not asked"
grep -qF $'\e[>' "$log" && fail "query: flags pushed where the query was not answered"
grep -qF $'\e[?1004h' "$log" && fail "query: focus reports asked for without the protocol"

echo "e2e_keyboard_query: ok"
