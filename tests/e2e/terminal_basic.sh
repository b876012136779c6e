#!/usr/bin/env bash
# The terminal backend in a real terminal (tmux, 80x25): what a person sees,
# the keys a terminal sends, and the terminal put back on every way out.
# $1 the game, $2 the headless driver (unused); the test-only program
# terminal_probe is built beside the game.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
PROBE=$(dirname "$GAME")/terminal_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
source "$(dirname "$0")/lib_tmux.sh"

# Runs the probe (or another program) from the pane's shell; afterwards the
# shell records the exit status and the terminal modes.
run_in_shell() {
  local name=$1; shift
  rm -f "$E2E_DIR/$name.exit" "$E2E_DIR/$name.stty"
  tmux_run "clear; $* ; echo \$? >$E2E_DIR/$name.exit.tmp; stty -a >$E2E_DIR/$name.stty; mv $E2E_DIR/$name.exit.tmp $E2E_DIR/$name.exit"
}

start_probe() {
  run_in_shell "$1" "$(shell_word "$PROBE")"
  wait_for_screen '^terminal probe: Esc ends' 10 || fail "$1: the probe did not show"
}

# keys_after N: waits until the probe has read N keys.
keys_after() {
  wait_for_screen "^count $1\$" 10 || fail "expected $1 keys read"
}

tmux_start

# ---- The picture: glyphs, colours, hidden cursor ------------------------------
start_probe picture
expected=$(cat <<'GLYPHS'
 ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !"#$%&'()*+,-./0123456789:;<=>?
@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂
ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■
GLYPHS
)
mapfile -t want <<<"$expected"
mapfile -t shown < <(tmx capture-pane -p -N -t main)
for i in 0 1 2 3; do
  line=${shown[$((2 + i))]:0:64}
  if [ "$i" -eq 3 ]; then
    [ "${line:63:1}" = $'\u00a0' ] || fail "byte 255 is not a no-break space"
    line=${line:0:63}
  fi
  [ "$line" = "${want[$i]}" ] || fail "code page line $((i + 1)): got '$line' expected '${want[$i]}'"
done
[ "$(pane_format '#{cursor_flag}')" = 0 ] || fail "the hidden cursor shows"
[ "$(pane_format '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
case "$(pane_format '#{client_termname}')$(tmx show-option -gv default-terminal)" in
  *256color*)
    # DOS colour 1 is blue and 4 red, drawn with the nearest of 256 colours.
    colours=$(tmx capture-pane -p -e -t main | sed -n 8p)
    grep -q '38;5;19m' <<<"$colours" || fail "no blue (DOS 1) in the colour line: $colours"
    grep -q '38;5;124m' <<<"$colours" || fail "no red (DOS 4) in the colour line: $colours"
    grep -q '38;5;130m' <<<"$colours" || fail "no brown (DOS 6) in the colour line: $colours"
    ;;
esac

# ---- Keys as the terminal sends them --------------------------------------------
for key in Up Down Left Right Home End PPage NPage IC DC; do tmx send-keys -t main "$key"; done
keys_after 10
wait_for_screen '^keys: 0:72 0:80 0:75 0:77 0:71 0:79 0:73 0:81 0:82 0:83$' 5 || fail "cursor keys"
for key in F1 F5 F6 F10 BTab C-Left C-Right C-Home C-End C-PPage; do tmx send-keys -t main "$key"; done
keys_after 20
wait_for_screen '^keys: 0:59 0:63 0:64 0:68 0:15 0:115 0:116 0:119 0:117 0:132$' 5 || fail "function and Ctrl keys"
for key in C-NPage M-x Enter Tab BSpace C-c C-z b; do tmx send-keys -t main "$key"; done
tmx send-keys -t main -l 'é'
keys_after 29
wait_for_screen '^keys: 0:132 0:118 0:45 13 9 8 3 26 98 130$' 5 || fail "Alt, Ctrl and plain keys"
# A lone Esc ends the probe once the escape time has passed.
tmx send-keys -t main Escape
check_restored picture 0

# ---- An 8-colour terminal: ANSI colours in DOS order, bold for the bright half ------
run_in_shell eight "TERM=screen $(shell_word "$PROBE")"
wait_for_screen '^terminal probe: Esc ends' 10 || fail "eight: the probe did not show"
colours=$(tmx capture-pane -p -e -t main | sed -n 8p)
grep -q $'\e\[34m█' <<<"$colours" || fail "eight: no blue for DOS 1: $colours"
grep -q $'\e\[31m█' <<<"$colours" || fail "eight: no red for DOS 4: $colours"
grep -q $'\e\[1m' <<<"$colours" || fail "eight: no bold for bright colours: $colours"
# Reading the clock on every pass (as a round does), keys still answer.
tmx send-keys -t main t
keys_after 1
tmx send-keys -t main x
wait_for_screen '^keys: 116 120$' 5 || fail "eight: a key while the clock is read"
tmx send-keys -t main Escape
check_restored eight 0

# ---- A message after the restore, with the exit code ------------------------------
start_probe message
tmx send-keys -t main m
check_restored message 3
# Printed on the normal screen after the restore, so it stays readable.
wait_for_screen '^probe: goodbye$' 5 || fail "the exit message is not on the screen"

# ---- Signals: the terminal comes back before the process ends ---------------------
start_probe sigterm
pid=$(foreground_pid)
[ -n "$pid" ] || fail "no probe process"
kill -TERM "$pid"
check_restored sigterm 143

start_probe abort
tmx send-keys -t main a
check_restored abort 134

start_probe sighup
kill -HUP "$(foreground_pid)"
check_restored sighup 129

# ---- Too small a terminal: a notice, and the picture back on resize --------------------
start_probe resize
tmx resize-window -t main -x 60 -y 20
wait_for_screen '^Brickduel needs at least 80x25 \(this is 60x20\)$' 10 || fail "no size notice"
tmx send-keys -t main x
tmx resize-window -t main -x 80 -y 25
wait_for_screen '^terminal probe: Esc ends' 10 || fail "the picture did not come back"
wait_for_screen '^keys: 120$' 5 || fail "a key pressed while too small was lost"
tmx send-keys -t main Escape
check_restored resize 0

# ---- The game itself: arguments refused; SIGTERM restores whatever it shows ------------
# Run by a short name, so the usage line fits one line of the pane wherever
# the checkout lives.
run_in_shell usage "(cd $(shell_word "$(dirname "$GAME")") && ./$(basename "$GAME") extra)"
check_restored usage 2
wait_for_screen '^usage: .*brickduel' 5 || fail "no usage line"
run_in_shell game "$(shell_word "$GAME")"
wait_for_format '#{alternate_on}' 1 10 || fail "the game did not start"
sleep 0.2
kill -TERM "$(foreground_pid)"
check_restored game 143

echo "terminal_basic: ok"
