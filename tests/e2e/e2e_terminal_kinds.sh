#!/usr/bin/env bash
# Terminals of other kinds, in tmux: one without colours or an alternate
# screen (vt100) shows the game readably in colour and in mono settings,
# blanks what it cannot tell from its background, and is left cleared at
# the end; one that cannot place the cursor (dumb) or is unknown is refused
# with a message on an untouched terminal, as is a settings file that
# cannot be read at start. A stopped game gives the terminal back and takes
# it again when continued; too small a terminal shows the whole notice.
# $1 the game, $2 the headless driver (unused); the test-only program
# terminal_probe is built beside the game. A colour terminal in mono
# settings shows even the shop's picture in greys.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
PROBE=$(dirname "$GAME")/terminal_probe
SHOP_PROBE=$(dirname "$GAME")/shop_probe
for program in "$PROBE" "$SHOP_PROBE"; do
  [ -x "$program" ] || { echo "FAIL: $program not built" >&2; exit 1; }
done
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

# The shell's prompt alone on a cleared screen, at its top.
check_clean_screen() {
  wait_for_screen '^\$ *$' 5 || fail "$1: no prompt"
  [ "$(screen_text | sed -n 1p)" = '$' ] || [ "$(screen_text | sed -n 1p)" = '$ ' ] ||
    fail "$1: the screen was not left cleared (line 1: '$(screen_text | sed -n 1p)')"
  [ "$(screen_text | grep -c .)" = 1 ] || fail "$1: more than the prompt is left on the screen"
}

# check_refused NAME PATTERN: the program wrote one line of message, no
# control sequence, and ended 1 with the terminal as the shell had it.
check_refused() {
  local name=$1 pattern=$2
  [ "$(cat "$E2E_DIR/$name.exit")" = 1 ] || fail "$name: exit status $(cat "$E2E_DIR/$name.exit"), expected 1"
  grep -q $'\e' "$E2E_DIR/$name.bytes" && fail "$name: the terminal was written to: $(od -c "$E2E_DIR/$name.bytes" | head)"
  [ "$(grep -c . "$E2E_DIR/$name.bytes")" = 1 ] || fail "$name: not one line: $(cat -v "$E2E_DIR/$name.bytes")"
  grep -Eq "$pattern" "$E2E_DIR/$name.bytes" || fail "$name: the message is '$(cat -v "$E2E_DIR/$name.bytes")'"
  [ "$(pane_format '#{alternate_on}')" = 0 ] || fail "$name: on the alternate screen"
}

tmux_start

# ---- No colours: a block on black in black shows blank, the rest shows ----
for term in vt100 linux; do
  run_program "probe_$term" "$E2E_DIR" "TERM=$term $PROBE"
  wait_for_screen '^terminal probe: Esc ends' 10 || fail "$term: the probe did not show"
  colours=$(screen_text | sed -n 8p)
  [ "$colours" = "  ██████████████████████████████" ] || fail "$term: the colour line shows '$colours'"
  press Escape
  check_restored "probe_$term" 0
  # No alternate screen to go back to: the probe's picture is cleared away.
  check_clean_screen "probe_$term"
done

# ---- The game on vt100, with colour and with mono settings ----
for mode in colour mono; do
  dir="$E2E_DIR/$mode"
  mkdir -p "$dir"
  [ "$mode" = mono ] && printf '\001\001\000' >"$dir/zelkovar.prm"
  run_program "vt100_$mode" "$dir" "TERM=vt100 $GAME"
  intro_to_menu
  wait_for_screen '^ +Play Game' 5 || fail "$mode: menu without Play Game"
  press o
  want=Color
  [ "$mode" = mono ] && want=Mono
  wait_for_screen "^ +Monitor Mode +$want" 5 || fail "$mode: the options do not say $want"
  press e
  wait_for_screen "$MENU_PATTERN" 5 || fail "$mode: no main menu after the options"
  start_round
  wait_for_screen '^█{78}$' 5 || fail "$mode: no Well frame"
  check_key_moves c 1 "$mode: player 1 Down"
  top_out Space
  grep -q 'GAME  OVER' "$E2E_DIR/game_over.txt" || fail "$mode: no game over"
  leave_game "vt100_$mode"
  check_clean_screen "vt100_$mode"
done

# ---- Mono on a colour terminal: the shop picture in greys ----
dir="$E2E_DIR/shop_mono"
mkdir -p "$dir"
printf '\001\001\000' >"$dir/zelkovar.prm"
run_program shop_mono "$dir" "$SHOP_PROBE"
wait_for_screen 'Esc leave the shop' 20 || fail "shop_mono: no shop"
tmx capture-pane -p -e -t main >"$E2E_DIR/shop_mono.txt"
# Every colour is black, grey or white (in 8 or 256 colours); the
# highlighted choices stand on grey.
python3 - "$E2E_DIR/shop_mono.txt" <<'PY' || fail "shop_mono: colours other than greys"
import re, sys
foreground, background = set(), set()
for params in re.findall(r'\x1b\[([0-9;]*)m', open(sys.argv[1], encoding='utf-8').read()):
    p = [int(x) if x else 0 for x in params.split(';')]
    i = 0
    while i < len(p):
        if p[i] in (38, 48) and i + 2 < len(p) and p[i + 1] == 5:
            (foreground if p[i] == 38 else background).add('256:%d' % p[i + 2])
            i += 3
            continue
        if 30 <= p[i] <= 37 or 90 <= p[i] <= 97:
            foreground.add('8:%d' % p[i])
        if 40 <= p[i] <= 47 or 100 <= p[i] <= 107:
            background.add('8:%d' % p[i])
        i += 1
greys_fg = {'256:16', '256:248', '256:231', '8:30', '8:37', '8:97'}
greys_bg = {'256:16', '256:248', '8:40', '8:47'}
if not foreground <= greys_fg or not background <= greys_bg or not background & {'256:248', '8:47'}:
    sys.exit('foreground %s background %s' % (sorted(foreground), sorted(background)))
PY
press Escape
check_restored shop_mono 0

# ---- Refused terminals and an unreadable settings file: the terminal untouched ----
run_logged dumb "TERM=dumb $GAME"
check_refused dumb '^brickduel: cannot use this terminal \(check TERM\)'
run_logged unknown "TERM=no-such-terminal $GAME"
check_refused unknown '^brickduel: cannot use this terminal \(check TERM\)'
mkdir -p "$E2E_DIR/short"
printf '\001' >"$E2E_DIR/short/zelkovar.prm"
run_logged short "cd '$E2E_DIR/short' && $GAME"
check_refused short '[Zz][Ee][Ll][Kk][Oo][Vv][Aa][Rr]\.[Pp][Rr][Mm]'

# ---- Stopped and continued ----
# Started alone on its command line: the shell's list would go on when it stops.
press C-u
tmux_run "clear; $PROBE"
wait_for_screen '^terminal probe: Esc ends' 10 || fail "stop: the probe did not show"
kill -TSTP "$(game_pid)"
wait_for_format '#{alternate_on}' 0 5 || fail "stop: still on the alternate screen while stopped"
wait_for_format '#{cursor_flag}' 1 5 || fail "stop: the cursor hidden while stopped"
wait_for_screen 'Stopped' 5 || fail "stop: the shell did not take the terminal back"
tmux_run "stty -a >$E2E_DIR/stopped.stty; fg"
wait_for_file "$E2E_DIR/stopped.stty" 5 || fail "stop: no modes recorded"
grep -Eq '(^|[ ;])icanon( |;|$)' "$E2E_DIR/stopped.stty" || fail "stop: raw modes left while stopped"
wait_for_format '#{alternate_on}' 1 5 || fail "continued: not back on the alternate screen"
wait_for_screen '^terminal probe: Esc ends' 5 || fail "continued: the picture did not come back"
wait_for_format '#{cursor_flag}' 0 5 || fail "continued: the cursor shows"
press x
wait_for_screen '^keys: 120$' 5 || fail "continued: a key was not read"

# ---- Too small: the whole notice, wrapped at words ----
tmx resize-window -t main -x 40 -y 10
wait_for_screen '^Brickduel needs at least 80x25 \(this is$' 10 || fail "no notice at 40x10"
wait_for_screen '^40x10\)$' 5 || fail "the notice is cut at 40x10"
tmx resize-window -t main -x 20 -y 5
wait_for_screen '^least 80x25 \(this is$' 10 || fail "no notice at 20x5"
[ "$(screen_text | grep -c .)" = 3 ] || fail "the notice at 20x5 is not three lines"
tmx resize-window -t main -x 80 -y 25
wait_for_screen '^terminal probe: Esc ends' 10 || fail "the picture did not come back"
press Escape
wait_for_format '#{alternate_on}' 0 5 || fail "stop: still on the alternate screen after Esc"
wait_for_format '#{cursor_flag}' 1 5 || fail "stop: the cursor hidden after Esc"
tmux_run "stty -a >$E2E_DIR/ended.stty"
wait_for_file "$E2E_DIR/ended.stty" 5 || fail "stop: no modes recorded at the end"
grep -Eq '(^|[ ;])icanon( |;|$)' "$E2E_DIR/ended.stty" || fail "stop: raw modes left at the end"

echo "e2e_terminal_kinds: ok"
