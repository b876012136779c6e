# Helpers for the network end-to-end tests: each terminal is a tmux server
# of its own (an 80x25 pane in a session "main"), so every helper of
# lib_tmux.sh and lib_game.sh works on whichever terminal `on NAME` picks;
# the host listens on loopback at a port the system chose, and the test
# reads the join and watch commands off the host's terminal. Sourced after
# lib_tmux.sh and lib_game.sh, not run.

HOST_SOCKET=$TMUX_SOCKET
declare -A TERMINALS=([host]=$HOST_SOCKET)

net_cleanup() {
  local name
  for name in "${!TERMINALS[@]}"; do tmux -L "${TERMINALS[$name]}" kill-server 2>/dev/null || true; done
  e2e_cleanup
}
trap net_cleanup EXIT

# command_line WORD...: the words as one command line for the pane's shell,
# wherever the checkout lives.
command_line() {
  local word out=""
  for word; do out+="${out:+ }$(shell_word "$word")"; done
  echo "$out"
}

# on NAME COMMAND...: runs a helper against terminal NAME.
on() {
  local saved=$TMUX_SOCKET status
  TMUX_SOCKET=${TERMINALS[$1]}
  shift
  "$@"
  status=$?
  TMUX_SOCKET=$saved
  return $status
}

# new_terminal NAME: another terminal with a shell, ready for commands.
new_terminal() {
  TERMINALS[$1]="$HOST_SOCKET-$1"
  on "$1" tmux_start
}

# host_start NAME COMMAND...: the host's greeting on the host's terminal;
# sets JOIN_ADDRESS, JOIN_CODE and WATCH_CODE from it. Enter starts the game.
host_start() {
  host_greet "$@"
  host_enter "$1"
}

# host_greet NAME COMMAND...: host_start up to the greeting, Enter not pressed.
# The greeting's commands name the program as it was started (a path here),
# which may wrap past the pane's width: they are read from the printed text.
host_greet() {
  local name=$1 line; shift
  on host run_program "$name" "$WORK" "$(command_line "$@")"
  on host wait_for_screen 'Press Enter to start' 10 || fail "$name: no greeting"
  line=$(on host printed_text | grep -m1 -- '--join ')
  JOIN_ADDRESS=$(sed -E 's/.*--join ([^ ]+) .*/\1/' <<<"$line")
  JOIN_CODE=$(sed -E 's/.*--code ([^ ]+).*/\1/' <<<"$line")
  if [[ $1 == /* && $1 != *[!A-Za-z0-9_./+,:@%=-]* ]]; then
    [[ $line == *" $1 --join "* ]] || fail "$name: the join command does not start with the program as started: $line"
  fi
  line=$(on host printed_text | grep -m1 -- '--watch ')
  WATCH_CODE=$(sed -E 's/.*--code ([^ ]+).*/\1/' <<<"$line")
  [[ $JOIN_ADDRESS =~ ^127\.0\.0\.1:[0-9]+$ && -n $JOIN_CODE && -n $WATCH_CODE ]] ||
    fail "$name: no join command in the greeting ('$JOIN_ADDRESS' '$JOIN_CODE' '$WATCH_CODE')"
}

host_enter() {
  on host press Enter
  on host wait_for_format '#{alternate_on}' 1 10 || fail "$1: the game did not start after Enter"
}

# viewer_start TERMINAL NAME join|watch [CODE]: a viewer of the host's game.
viewer_start() {
  local terminal=$1 name=$2 role=$3 code=${4:-}
  [ -n "$code" ] || { [ "$role" = join ] && code=$JOIN_CODE || code=$WATCH_CODE; }
  on "$terminal" run_program "$name" "$WORK" "$(command_line "$GAME" "--$role" "$JOIN_ADDRESS" --code "$code")"
}

viewer_shows() {
  on "$1" wait_for_format '#{alternate_on}' 1 10 || fail "$1: the viewer did not take the terminal"
}

# entry_strip SIDE: what the eight Well rows at SIDE's entry edge show on
# lines 13-22 (screen columns 3-18 for player 1, 61-76 for player 2): its
# newest piece, until it falls out of them, and nothing that has locked
# while the stacks are low.
entry_strip() {
  local -a shown
  local n start
  [ "$1" = 1 ] && start=2 || start=60
  mapfile -t shown < <(screen_text)
  for ((n = 13; n <= 22; n++)); do echo "${shown[n - 1]:start:16}"; done
}

# entry_lines SIDE: the lines on which that strip shows anything, as "15 16".
entry_lines() {
  local line n=13 out=""
  while IFS= read -r line; do
    [[ $line == *[^\ ]* ]] && out+="${out:+ }$n"
    n=$((n + 1))
  done < <(entry_strip "$1")
  echo "$out"
}

# fresh_piece SIDE TERMINAL KEY: SIDE drops its piece with KEY pressed on
# TERMINAL, so that a new one stands at its entry edge, far from the rest.
fresh_piece() {
  local side=$1 terminal=$2 key=$3 before
  before=$(on host entry_strip "$side")
  on "$terminal" press "$key"
  on host wait_until 2 eval '[ "$(entry_strip '"$side"')" != "$before" ]' || true
  on host wait_until 5 eval '[ -n "$(entry_lines '"$side"')" ]' || fail "no new piece for player $side"
}

# check_moves SIDE TERMINAL KEY DELTA WHAT [OTHER]: KEY pressed on TERMINAL
# moves SIDE's new piece DELTA lines on the host (0: not at all); with
# OTHER, the key did not move the other side's piece the same way (its own
# fall may change its lines meanwhile). The pieces must be new (fresh_piece)
# and the checks quick: a piece falls out of its entry rows in about eight
# seconds.
check_moves() {
  local side=$1 terminal=$2 key=$3 delta=$4 what=$5 other=${6:-} before others want
  before=$(on host entry_lines "$side")
  [ -n "$other" ] && others=$(on host entry_lines $((3 - side)))
  want=$(shifted "$before" "$delta")
  on "$terminal" press "$key"
  [ "$delta" = 0 ] && sleep 0.5
  on host wait_until 10 eval '[ "$(entry_lines '"$side"')" = "$want" ]' ||
    fail "$what: player $side's piece on '$(on host entry_lines "$side")', expected '$want'"
  if [ -n "$other" ] && [ "$delta" != 0 ] && [ -n "$others" ] &&
    [ "$(on host entry_lines $((3 - side)))" = "$(shifted "$others" "$delta")" ]; then
    fail "$what moved player $((3 - side))'s piece too"
  fi
}

# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
  local limit=$1 waited=0; shift
  until "$@"; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge $((limit * 20)) ] && return 1
  done
  return 0  # else the loop's last test (false) would be the answer
}

# same_page A B: terminals A and B show the same 80x25 page (the game
# moves on between two captures, so a few tries); when they do not, the
# difference goes to the error stream.
pages_equal() { [ "$(on "$1" screen_text)" = "$(on "$2" screen_text)" ]; }
same_page() {
  local first second
  for ((try = 0; try < 150; try++)); do
    first=$(on "$1" screen_text)
    second=$(on "$2" screen_text)
    [ "$first" = "$second" ] && return 0
    sleep 0.1
  done
  echo "---- $1 against $2 ----" >&2
  diff <(echo "$first") <(echo "$second") >&2
  return 1
}
