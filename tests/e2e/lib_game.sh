# Helpers for the end-to-end tests of the whole game in tmux: start it in
# its own working directory, walk the intro and menus, play, and check the
# terminal afterwards. Sourced after lib_tmux.sh, not run.
#
# Screen lines and columns here are 1-based as on the game's 80x25 page;
# capture-pane line N is screen line N.

WORK="$E2E_DIR/work"
mkdir -p "$WORK"

# run_program NAME DIR COMMAND...: runs a program from the pane's shell in
# DIR; afterwards the shell records the exit status (NAME.exit) and the
# terminal modes (NAME.stty) in $E2E_DIR.
run_program() {
  local name=$1 dir=$2; shift 2
  rm -f "$E2E_DIR/$name.exit" "$E2E_DIR/$name.stty"
  press C-u  # a key that reached the shell after the last program ended
  tmux_run "clear; cd '$dir' && $* ; echo \$? >$E2E_DIR/$name.exit.tmp; stty -a >$E2E_DIR/$name.stty; mv $E2E_DIR/$name.exit.tmp $E2E_DIR/$name.exit"
}

# game_start NAME [DIR]: the game in DIR (default $WORK), up to its first screen.
game_start() {
  run_program "$1" "${2:-$WORK}" "$(shell_word "$GAME")"
  wait_for_format '#{alternate_on}' 1 20 || fail "$1: the game did not start"
}

# The pid of the program in the pane (not the shell).
game_pid() {
  local pid waited=0
  while :; do
    pid=$(foreground_pid)
    [ -n "$pid" ] && { echo "$pid"; return 0; }
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge 200 ] && return 1
  done
}

press() { tmx send-keys -t main "$@"; }

# press_until KEY REGEX [TRIES]: presses KEY until the screen matches,
# waiting up to 3 s after each press (for screens that throw away keys
# typed while they are being drawn).
press_until() {
  local key=$1 pattern=$2 tries=${3:-5} i
  for ((i = 0; i < tries; i++)); do
    press "$key"
    wait_for_screen "$pattern" 3 && return 0
  done
  return 1
}

MENU_PATTERN='^ +Xit to Dos'
ROUND_PATTERN='Min Rows'

# From the logo to the main menu: a key ends the logo, and after the title
# animation (which discards keys) another leaves the title screen.
intro_to_menu() {
  wait_for_screen 'Q U O R V E X' 20 || fail "no logo"
  press Space
  wait_for_screen 'All Rights Reserved' 20 || fail "no title screen after the logo"
  press_until Space "$MENU_PATTERN" 5 || fail "no main menu after the title screen"
}

# From the main menu into the first round, with both first pieces shown.
start_round() {
  press p
  wait_for_screen "$ROUND_PATTERN" 10 || fail "no round screen"
  wait_for_piece 10 || fail "no piece for player 1"
}

# The lines (13-22) on which player 1's half of the Well (screen columns
# 3-38) shows anything, as "15 16" -- the lines of the falling piece while
# nothing has locked there yet.
p1_piece_lines() {
  local -a shown
  local n out="" half
  mapfile -t shown < <(screen_text)
  for ((n = 13; n <= 22; n++)); do
    half=${shown[n - 1]:2:36}
    [[ $half == *[^\ ]* ]] && out+="${out:+ }$n"
  done
  echo "$out"
}

wait_for_piece() {
  local limit=${1:-10} waited=0
  while [ -z "$(p1_piece_lines)" ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge $((limit * 20)) ] && return 1
  done
  return 0  # else the loop's last test (false) would be the answer
}

# shifted "15 16" 1 -> "16 17"
shifted() { local l out=""; for l in $1; do out+="${out:+ }$((l + $2))"; done; echo "$out"; }

# wait_for_piece_on WANT WHAT: player 1's piece comes to lines WANT within
# 5 s, else the test fails naming WHAT and where the piece is.
wait_for_piece_on() {
  local want=$1 what=$2 waited=0
  while [ "$(p1_piece_lines)" != "$want" ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge 100 ] && fail "$what is on '$(p1_piece_lines)', expected '$want'"
  done
  return 0
}

# check_key_moves KEY DELTA WHAT: KEY moves player 1's piece DELTA lines.
# The piece starts clear of the Well's edges, and gravity never changes its
# lines, so the only change is the key's.
check_key_moves() {
  local key=$1 delta=$2 what=$3 before want
  before=$(p1_piece_lines)
  [ -n "$before" ] || fail "$what: no piece to move"
  want=$(shifted "$before" "$delta")
  press "$key"
  wait_for_piece_on "$want" "$what: the piece on lines '$before'"
}

# top_out [KEY]: a player drops piece after piece (KEY: Space for player 1,
# Enter for player 2) until a new one cannot be placed; the closing bars
# discard keys, then any key returns to the main menu. The game-over screen
# is left in $E2E_DIR/game_over.txt.
#
# A key pressed once the game-over screen has taken its keys would end it
# unseen, so no key is pressed once the closing bars (the shade 178) or the
# result show; a key that races the bars is discarded with them.
top_out() {
  local key=${1:-Space} i
  for ((i = 0; i < 120; i++)); do
    screen_text | grep -Eq '▓|GAME  OVER' && break
    press "$key"
    sleep 0.3
  done
  wait_for_screen 'GAME  OVER' 20 || fail "no game over after dropping with $key"
  wait_for_screen 'YOU WON!' 10 || fail "no result box at game over"
  screen_text >"$E2E_DIR/game_over.txt"
  press_until z "$MENU_PATTERN" 5 || fail "no main menu after game over"
}

# From the main menu: X, the farewell screen, a key; the program ends 0.
leave_game() {
  local name=$1
  press x
  wait_for_screen 'Thank you for Playing' 10 || fail "$name: no farewell screen"
  local i
  for ((i = 0; i < 5; i++)); do
    press z
    wait_for_file "$E2E_DIR/$name.exit" 3 && break
  done
  check_restored "$name" 0
}

# settings_bytes FILE: its bytes as "1 0 1".
settings_bytes() { od -An -tu1 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# Nothing but the listed names in a directory (no temporary files left).
check_dir_holds() {
  local dir=$1; shift
  local have want
  have=$(ls -A "$dir" | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
  [ "$have" = "$want" ] || fail "$dir holds '$have', expected '$want'"
}
