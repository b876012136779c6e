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
  local name=$1 line; shift
  on host run_program "$name" "$WORK" "$(command_line "$@")"
  on host wait_for_screen 'Press Enter to start' 10 || fail "$name: no greeting"
  line=$(on host screen_text | grep -m1 -- '--join ')
  JOIN_ADDRESS=$(sed -E 's/.*--join ([^ ]+) .*/\1/' <<<"$line")
  JOIN_CODE=$(sed -E 's/.*--code ([^ ]+).*/\1/' <<<"$line")
  line=$(on host screen_text | grep -m1 -- '--watch ')
  WATCH_CODE=$(sed -E 's/.*--code ([^ ]+).*/\1/' <<<"$line")
  [[ $JOIN_ADDRESS =~ ^127\.0\.0\.1:[0-9]+$ && -n $JOIN_CODE && -n $WATCH_CODE ]] ||
    fail "$name: no join command in the greeting ('$JOIN_ADDRESS' '$JOIN_CODE' '$WATCH_CODE')"
  on host press Enter
  on host wait_for_format '#{alternate_on}' 1 10 || fail "$name: the game did not start after Enter"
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

# p2_piece_lines: like p1_piece_lines, for player 2's half (columns 41-76).
p2_piece_lines() {
  local -a shown
  local n out="" half
  mapfile -t shown < <(screen_text)
  for ((n = 13; n <= 22; n++)); do
    half=${shown[n - 1]:40:36}
    [[ $half == *[^\ ]* ]] && out+="${out:+ }$n"
  done
  echo "$out"
}

# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
  local limit=$1 waited=0; shift
  until "$@"; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -ge $((limit * 20)) ] && return 1
  done
}

p2_on() { [ "$(p2_piece_lines)" = "$1" ]; }

# same_page A B: terminals A and B show the same 80x25 page (the game
# moves on between two captures, so a few tries); when they do not, the
# difference goes to the error stream.
pages_equal() { [ "$(on "$1" screen_text)" = "$(on "$2" screen_text)" ]; }
same_page() {
  wait_until 15 pages_equal "$1" "$2" && return 0
  echo "---- $1 against $2 ----" >&2
  diff <(on "$1" screen_text) <(on "$2" screen_text) >&2
  return 1
}
