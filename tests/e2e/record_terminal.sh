#!/usr/bin/env bash
# Recordings with the real program in tmux:
# - a run recorded on the terminal and the same keys on the headless driver
#   hold the same stream. The comparison is fair to a real clock: from the
#   main menu on, where the program rests on each screen until its key, the
#   pages and tones must be the same sequence (times are left out, as the
#   keys come with tmux's timing); before it, the logo and the title wait
#   for a key while they animate, so how many of their steps pass depends on
#   when the key comes, and every page the terminal showed there must be one
#   the headless run showed too.
# - the replay draws the recording, pauses (a note says so and at what
#   speed, then goes), ends on q, restores the terminal;
#   a cut recording plays to its cut and says so after the terminal is back;
# - a game killed by its terminal's hangup leaves a file that plays up to its
#   last second;
# - a file that cannot be recorded to is refused before the terminal is
#   touched.
# $1 the game, $2 the headless driver; record_probe is built beside them.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$(realpath "$1")
HEADLESS=$(realpath "$2")
PROBE=$(dirname "$GAME")/record_probe
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

# The same keys as a headless script, each once its screen is at rest.
cat >"$E2E_DIR/keys.script" <<'EOF'
wait 2500 ms
key <Space>
wait 2000 ms
key <Space>
wait 500 ms
key o
wait 500 ms
key m
wait 500 ms
key m
wait 500 ms
key e
wait 500 ms
key c
wait 500 ms
key <Space>
wait 500 ms
key x
wait 500 ms
key z
wait 500 ms
EOF

tmux_start

# ---- The same keys on the terminal --------------------------------------------
run_program term "$WORK" "$GAME" --record "$E2E_DIR/term.rec"
wait_for_format '#{alternate_on}' 1 20 || fail "the recording game did not start"
intro_to_menu
press o
wait_for_screen 'Options Menu' 5 || fail "no options menu"
press m
wait_for_screen '^ +Monitor Mode +Mono' 5 || fail "monitor mode did not change"
press m
wait_for_screen '^ +Monitor Mode +Color' 5 || fail "monitor mode did not change back"
press e
wait_for_screen "$MENU_PATTERN" 5 || fail "no main menu after the options"
press c
wait_for_screen 'Game Testers' 5 || fail "no credits"
press Space
wait_for_screen "$MENU_PATTERN" 5 || fail "no main menu after the credits"
leave_game term

mkdir -p "$E2E_DIR/headless"
(cd "$E2E_DIR/headless" && "$HEADLESS" --record ../head.rec ../keys.script >/dev/null)
"$PROBE" info "$E2E_DIR/term.rec" >"$E2E_DIR/term.info" || fail "the terminal's recording: $(cat "$E2E_DIR/term.info")"
"$PROBE" pages "$E2E_DIR/term.rec" 'Xit to Dos' >"$E2E_DIR/term.pages"
"$PROBE" pages "$E2E_DIR/head.rec" 'Xit to Dos' >"$E2E_DIR/head.pages"
[ "$(grep -c page "$E2E_DIR/head.pages")" -ge 6 ] || fail "the headless run showed too little"
diff "$E2E_DIR/head.pages" "$E2E_DIR/term.pages" >&2 ||
  fail "from the main menu on, the terminal's stream differs from the headless driver's"
"$PROBE" pages "$E2E_DIR/term.rec" | grep '^page' | sort -u >"$E2E_DIR/term.all"
"$PROBE" pages "$E2E_DIR/head.rec" | grep '^page' | sort -u >"$E2E_DIR/head.all"
extra=$(comm -23 "$E2E_DIR/term.all" "$E2E_DIR/head.all")
[ -z "$extra" ] || fail "the terminal showed pages the headless run never did: $extra"

# ---- The replay ------------------------------------------------------------------
run_program replay "$WORK" "$GAME" --replay "$E2E_DIR/head.rec"
wait_for_format '#{alternate_on}' 1 20 || fail "the replay did not start"
wait_for_screen 'Options Menu' 20 || fail "the replay does not show the recording"
press Space
# A note says so for a moment (over a blank stretch of the page's bottom
# line in an 80x25 terminal), then goes; the page stays as it stopped.
wait_for_screen ' Paused [0-9]+:[0-9]{2}\.[0-9]  speed 1x( |$)' 5 || fail "no note of the pause"
for ((i = 0; i < 100; i++)); do screen_text | grep -q Paused || break; sleep 0.1; done
[ "$i" -lt 100 ] || fail "the note of the pause stayed"
paused=$(screen_text)
sleep 1
[ "$(screen_text)" = "$paused" ] || fail "Space did not pause the replay"
press +
wait_for_screen ' Paused [0-9]+:[0-9]{2}\.[0-9]  speed 2x( |$)' 5 || fail "no note of the speed"
press q
check_restored replay 0

size=$(stat -c %s "$E2E_DIR/head.rec")
head -c $((size / 2)) "$E2E_DIR/head.rec" >"$E2E_DIR/cut.rec"
run_program cut "$WORK" "$GAME" --replay "$E2E_DIR/cut.rec"
check_restored cut 1
wait_for_screen 'brickduel: .*cut.rec: cut short at [0-9]+:[0-9]{2}\.[0-9] \(played up to' 5 ||
  fail "a cut recording: no message after the terminal came back"

# ---- Killed by a hangup: the file plays up to its last second --------------------
run_program killed "$WORK" "$GAME" --record "$E2E_DIR/killed.rec"
wait_for_format '#{alternate_on}' 1 20 || fail "the game did not start"
intro_to_menu
pid=$(game_pid) || fail "no game process"
# last_page REC: the page a recording ends on (one cut short reads up to its cut).
last_page() { "$PROBE" screen "$1" 999999 2>/dev/null; true; }
# The menu reaches the file within a second of being shown, while the game runs.
for ((i = 0; i < 100; i++)); do
  last_page "$E2E_DIR/killed.rec" | grep -q 'Xit to Dos' && break
  sleep 0.1
done
[ "$i" -lt 100 ] || fail "the main menu did not reach the file while the game ran"
kill -HUP "$pid"
check_restored killed 129
"$PROBE" info "$E2E_DIR/killed.rec" >"$E2E_DIR/killed.info" 2>&1
grep -q '^broken: cut short at' "$E2E_DIR/killed.info" || fail "killed: $(cat "$E2E_DIR/killed.info")"
last_page "$E2E_DIR/killed.rec" | grep -q 'Xit to Dos' ||
  fail "the killed game's recording does not end on the main menu"

# ---- Refused before the terminal is touched --------------------------------------
echo "precious" >"$E2E_DIR/taken.rec"
run_program taken "$WORK" "$GAME" --record "$E2E_DIR/taken.rec"
check_restored taken 1
[ "$(cat "$E2E_DIR/taken.rec")" = precious ] || fail "an existing file was changed"
wait_for_screen 'brickduel: .*taken.rec already exists' 5 || fail "no message for an existing file"
run_program foreign "$WORK" "$GAME" --replay "$E2E_DIR/taken.rec"
check_restored foreign 1
wait_for_screen 'brickduel: .*taken.rec: not a Brickduel recording' 5 || fail "no message for a foreign file"
exit 0
