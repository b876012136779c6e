#!/usr/bin/env bash
# Recordings without a terminal, on the headless driver's virtual clock:
# - a recorded run holds what the run showed, and replays it at its own
#   pace, page for page and tone for tone;
# - the replay's keys: Space pauses, + and - change the speed, Right skips
#   10 s, q and Esc end it; keys are seen even in a burst of frames;
# - seeking: Left, Home, End, PgUp, PgDn and `.` show the recording's page at
#   the time they lead to; a recording of the first format still plays;
# - a cut recording plays up to the cut and says so; a file that is not a
#   recording, or of a newer format, is refused in one line;
# - the export is a cast that shows the recording (checked on the tests' own
#   virtual terminal, and by asciinema where it is installed), written in
#   bounded memory, and a failed write leaves one line and no file;
# - nothing is ever overwritten, and a write failure later stops only the
#   recording, reported in one line at the end.
# $1 the game, $2 the headless driver; record_probe is built beside them.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$(realpath "$1")
HEADLESS=$(realpath "$2")
PROBE=$(dirname "$GAME")/record_probe
SCRIPTS=$(cd "$(dirname "$0")/../headless" && pwd)
CORPUS=$(cd "$(dirname "$0")/../fuzz/corpus/recording" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-record.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# report NAME T FILE: the body of the report "== NAME t=T" in FILE.
report() { awk -v h="== $1 t=$2" '$0 == h { f = 1; next } /^== / { f = 0 } f' "$3"; }
tone_lines() { grep -E '^t=[0-9]+ (tone [0-9]+|off)$' "$1"; }

# ---- A recorded run, and its replay at 1x -------------------------------------
mkdir run && (cd run && "$HEADLESS" --record ../round.rec "$SCRIPTS/round_end_player1.script" >../original.out)
"$PROBE" info round.rec >info.txt || fail "the recording does not read to its end: $(cat info.txt)"
grep -q '^frames [0-9]* whole [0-9]* ' info.txt || fail "info: $(cat info.txt)"
# A seek point at the start and at each round's start.
grep -q '^seeks [2-9] rounds [1-9]$' info.txt || fail "seek points: $(cat info.txt)"
last=$(awk '/^frames/ { print $10 }' info.txt)

# What the run showed at each of its screen reports is in the recording
# (the report at T shows the frames taken before T).
for t in $(sed -n 's/^== screen t=//p' original.out); do
  report screen "$t" original.out >a.txt
  "$PROBE" screen round.rec $((t - 1)) >b.txt
  cmp -s a.txt b.txt || fail "the recording does not hold the run's screen at $t"
done

# The replay shows the same at the same times, and sounds the same tones
# at the same times.
for ((t = 100; t < last; t += 397)); do echo "wait 397 ms"; echo screen; done | sed '1s/.*/wait 100 ms/' >pace.script
"$HEADLESS" --replay round.rec pace.script >pace.out
for t in $(sed -n 's/^== screen t=//p' pace.out); do
  report screen "$t" pace.out >a.txt
  "$PROBE" screen round.rec $((t - 1)) >b.txt
  cmp -s a.txt b.txt || fail "the replay at 1x differs from the recording at $t"
done
printf 'wait %d ms\ntones\n' $((last + 1)) >tones.script
"$HEADLESS" --replay round.rec tones.script >tones.out
tone_lines original.out >a.txt
tone_lines tones.out >b.txt
[ -s a.txt ] && cmp -s a.txt b.txt || fail "the replay's tones differ from the run's"

# ---- The viewer's keys -----------------------------------------------------------
# screen_within OUT T LOW HIGH: the replay's screen at T is the recording's
# at a stream time from LOW to HIGH. A key is taken when the replay next
# looks, at most 100 ms after it comes, so each key moves the picture's
# time by up to 100 ms at the speed then.
screen_within() {
  local s
  report screen "$2" "$1" >a.txt
  for ((s = $3; s <= $4; s++)); do
    "$PROBE" screen full.rec "$s" >b.txt
    cmp -s a.txt b.txt && return 0
  done
  return 1
}
mkdir full && (cd full && "$HEADLESS" --record ../full.rec "$SCRIPTS/game_full.script" >/dev/null)
cat >keys.script <<'EOF'
wait 1000 ms
key <Space>
wait 500 ms
screen
tones
wait 1500 ms
screen
tones
key <Space>
wait 700 ms
screen
key +
wait 400 ms
screen
key -
key -
key -
wait 800 ms
screen
key <Right>
wait 400 ms
screen
key q
wait 5000 ms
screen
EOF
"$HEADLESS" --replay full.rec keys.script >keys.out
code=$?
[ "$code" = 0 ] || fail "q: exit $code, expected 0"
report screen 1500 keys.out >a.txt
report screen 3000 keys.out >b.txt
cmp -s a.txt b.txt || fail "Space did not pause the picture"
[ -z "$(report tones 3000 keys.out)" ] || fail "tones sounded while paused"
# Paused at 1000 (+ up to 100), on again at 3000: 3700 shows 1700 (+ 100).
screen_within keys.out 3700 1699 1801 || fail "after the pause the replay does not go on from where it stopped"
# + at 3700: 400 ms at 2x make 800 more, less up to 100 played at 1x.
screen_within keys.out 4100 2399 2601 || fail "+ did not play at 2x"
# - three times at 4100: 800 ms at 1/4x make 200 more, with up to 100 ms at 2x first.
screen_within keys.out 4900 2599 2876 || fail "- three times did not play at 1/4x"
# Right at 4900: 10 s ahead, then 400 ms at 1/4x (past the end: the last page).
screen_within keys.out 5300 12699 12951 || fail "Right did not skip 10 s"
grep -q '== screen t=10300' keys.out && fail "the replay went on after q"
printf 'wait 100 ms\nkey <Esc>\nwait 2000 ms\nscreen\n' >esc.script
"$HEADLESS" --replay full.rec esc.script >esc.out
code=$?
[ "$code" = 0 ] && ! grep -q '== screen' esc.out || fail "Esc did not end the replay (exit $code)"

# A crafted burst of 300 000 tiny frames at one moment: the keys are looked
# at between every few hundred, so Space pauses part way through it (the
# burst's last frame not shown), and the replay goes on from there.
"$PROBE" craft burst 300000 burst.rec || fail "cannot craft a burst"
printf 'key <Space>\nwait 100 ms\nscreen\nkey <Space>\nwait 2000 ms\nscreen\n' >burst.script
"$HEADLESS" --replay burst.rec burst.script >burst.out
[ "$(report screen 100 burst.out | head -n 1)" = start ] ||
  fail "Space waited for the whole burst: '$(report screen 100 burst.out | head -n 1)'"
[ "$(report screen 2100 burst.out | head -n 1)" = "the end" ] || fail "the replay did not go on after the burst"

# ---- Seeking by key ------------------------------------------------------------------
# Left goes back 10 s, Home to the start, PgDn and PgUp to the next and
# previous round's start, End to the end (paused there), `.` one frame on
# while paused. Each page shown is the recording's page at the time the keys
# lead to (a key is taken within 100 ms).
"$PROBE" info full.rec >fullinfo.txt
rounds=$("$PROBE" rounds full.rec)
r1=$(echo "$rounds" | sed -n 1p)
r2=$(echo "$rounds" | sed -n 2p)
flast=$(awk '/^frames/ { print $10 }' fullinfo.txt)
[ -n "$r2" ] && [ "$flast" -gt $((r2 + 2700)) ] && [ "$flast" -gt 10000 ] ||
  fail "full.rec: rounds '$rounds', last $flast"
printf '%s\n' 'wait 3000 ms' 'key <Left>' 'wait 300 ms' screen 'key <PgDn>' 'wait 300 ms' screen \
  'key <PgDn>' 'wait 2600 ms' screen 'key <PgUp>' 'wait 300 ms' screen 'key <Home>' 'wait 300 ms' screen \
  'key <End>' 'wait 1000 ms' screen 'key <Left>' 'wait 1000 ms' screen 'key .' 'wait 100 ms' screen \
  'key q' >seek.script
"$HEADLESS" --replay full.rec seek.script >seek.out
code=$?
[ "$code" = 0 ] || fail "seeking: exit $code"
screen_within seek.out 3300 299 401 || fail "Left did not go back to the start"
screen_within seek.out 3600 $((r1 + 299)) $((r1 + 401)) || fail "PgDn did not go to the first round's start"
screen_within seek.out 6200 $((r2 + 2599)) $((r2 + 2701)) || fail "PgDn did not go to the next round's start"
# PgUp more than 2 s into a round: that round's start.
screen_within seek.out 6500 $((r2 + 299)) $((r2 + 401)) || fail "PgUp did not go to the round's start"
screen_within seek.out 6800 299 401 || fail "Home did not go to the start"
screen_within seek.out 7800 "$flast" "$flast" || fail "End did not show the last page"
screen_within seek.out 8800 $((flast - 10000)) $((flast - 10000)) || fail "Left while paused did not go back 10 s"
report screen 8800 seek.out >paused.txt
report screen 8900 seek.out >stepped.txt
cmp -s paused.txt stepped.txt && fail "'.' did not step a frame"
screen_within seek.out 8900 $((flast - 9999)) $((flast - 9000)) || fail "'.' did not show a later frame"
# A recording of the first format (no seek points) still plays, and goes
# back by playing from its start.
tail -c +2 "$CORPUS/file_menu_and_round_start" >old.rec
"$PROBE" info old.rec | grep -q '^format 1 ' || fail "old.rec is not of the first format"
printf '%s\n' 'wait 5000 ms' 'key <Left>' 'wait 1000 ms' screen 'wait 2000 ms' 'key <Home>' 'wait 500 ms' screen \
  'key q' >old.script
"$HEADLESS" --replay old.rec old.script >old.out || fail "the first format: exit $?"
mv full.rec full.keep && cp old.rec full.rec
screen_within old.out 6000 999 1101 || fail "Left in the first format did not go back to the start"
screen_within old.out 8500 499 601 || fail "Home in the first format did not go to the start"
mv full.keep full.rec

# ---- Bad recordings ----------------------------------------------------------------
size=$(stat -c %s round.rec)
head -c $((size * 2 / 3)) round.rec >cut.rec
printf 'wait 60000 ms\n' >long.script
"$HEADLESS" --replay cut.rec long.script >cut.out 2>cut.err
code=$?
[ "$code" = 1 ] || fail "a cut recording: exit $code, expected 1"
grep -Eq '^brickduel: cut.rec: cut short at [0-9]+:[0-9]{2}\.[0-9] \(played up to there\)$' cut.err ||
  fail "a cut recording: '$(cat cut.err)'"
[ "$(wc -l <cut.err)" = 1 ] || fail "a cut recording: more than one line"

check_refused() {  # FILE WANT: the replay refuses FILE with exactly one line WANT
  "$HEADLESS" --replay "$1" long.script >refused.out 2>refused.err
  local code=$?
  [ "$code" = 1 ] || fail "$1: exit $code, expected 1"
  [ "$(cat refused.err)" = "$2" ] || fail "$1: '$(cat refused.err)', expected '$2'"
  [ -s refused.out ] && fail "$1: the driver ran the script"
}
printf 'key <Space>\n' >notarecording.rec
check_refused notarecording.rec "brickduel: notarecording.rec: not a Brickduel recording"
{ head -c 8 round.rec; printf '\007'; tail -c +10 round.rec; } >newer.rec
check_refused newer.rec \
  "brickduel: newer.rec: made by a newer Brickduel (recording format 7; this one reads 2)"
: >empty.rec
check_refused empty.rec "brickduel: empty.rec: empty, not a Brickduel recording"
check_refused missing.rec "brickduel: missing.rec: No such file or directory"
check_refused . "brickduel: .: not a regular file"

# ---- The export ----------------------------------------------------------------------
"$GAME" --export full.rec full.cast </dev/null >export.out 2>export.err
code=$?
[ "$code" = 0 ] && [ ! -s export.err ] || fail "export: exit $code, '$(cat export.err)'"
head -n 1 full.cast | grep -q '^{"version": 2, "width": 80, "height": 25, "timestamp": [0-9]*,' ||
  fail "export: header '$(head -n 1 full.cast)'"
"$PROBE" cast full.rec full.cast >/dev/null || fail "the cast does not show the recording"
"$HEADLESS" --export full.rec headless.cast </dev/null 2>headless.err
code=$?
[ "$code" = 0 ] && cmp -s full.cast headless.cast ||
  fail "the headless driver's export without a script: exit $code, '$(cat headless.err)'"
cp full.cast before.cast
"$GAME" --export round.rec full.cast </dev/null 2>again.err
code=$?
[ "$code" = 1 ] && cmp -s full.cast before.cast || fail "export over an existing cast: exit $code"
grep -q 'full.cast already exists' again.err || fail "export over an existing cast: '$(cat again.err)'"
"$GAME" --export cut.rec cut.cast </dev/null 2>cutcast.err
code=$?
[ "$code" = 1 ] && grep -Eq '^brickduel: cut.rec: cut short at .* \(exported up to there\)$' cutcast.err ||
  fail "export of a cut recording: exit $code, '$(cat cutcast.err)'"
"$PROBE" cast cut.rec cut.cast >/dev/null 2>&1
[ $? -le 1 ] && grep -q '"o"' cut.cast || fail "the export of a cut recording holds nothing"
"$GAME" --export notarecording.rec nothing.cast </dev/null 2>/dev/null
[ ! -e nothing.cast ] || fail "an export of something else left a file"
# A crafted recording of two whole pages taking turns: its cast is a
# hundred times the recording and more, written as it is read, in memory
# far smaller than the cast.
"$PROBE" craft flicker 1000 flicker.rec || fail "cannot craft a recording"
(ulimit -v 32768 && exec "$GAME" --export flicker.rec flicker.cast </dev/null 2>flicker.err)
code=$?
[ "$code" = 0 ] && [ "$(stat -c %s flicker.cast)" -gt $((40 << 20)) ] ||
  fail "export in 32 MB of memory: exit $code, '$(cat flicker.err)'"
"$PROBE" cast flicker.rec flicker.cast >/dev/null || fail "the flickering cast does not show the recording"
rm -f flicker.cast
# A disk that fills (here a file size limit of 1 MB): one line, no file left.
(ulimit -f 1024 && exec "$GAME" --export flicker.rec flicker.cast </dev/null 2>full.err)
code=$?
[ "$code" = 1 ] && [ "$(cat full.err)" = "brickduel: cannot write flicker.cast: File too large" ] ||
  fail "export to a full disk: exit $code, '$(cat full.err)'"
[ ! -e flicker.cast ] || fail "export to a full disk left a partial cast"
# Debian's asciinema reads the cast and prints exactly the events' text.
if command -v asciinema >/dev/null && command -v script >/dev/null && command -v python3 >/dev/null; then
  script -qec "asciinema cat full.cast >asciinema.out" /dev/null </dev/null >/dev/null 2>&1
  python3 -c '
import json, sys
lines = open("full.cast", encoding="utf-8").read().splitlines()
sys.stdout.write("".join(json.loads(line)[2] for line in lines[1:]))' >events.out
  [ -s asciinema.out ] && cmp -s asciinema.out events.out || fail "asciinema cat does not read the cast as written"
else
  echo "record_headless: asciinema (or script) is not installed: its check is skipped"
fi

# ---- Files are never overwritten; a later write failure stops only the recording ----
echo "precious" >kept.rec
"$HEADLESS" --record kept.rec "$SCRIPTS/menu_main.script" >/dev/null 2>kept.err
code=$?
[ "$code" = 1 ] && [ "$(cat kept.rec)" = precious ] || fail "--record over an existing file: exit $code"
[ "$(cat kept.err)" = "brickduel: kept.rec already exists (give a new name, or remove it first)" ] ||
  fail "--record over an existing file: '$(cat kept.err)'"
ln -s kept.rec link.rec
"$HEADLESS" --record link.rec "$SCRIPTS/menu_main.script" >/dev/null 2>/dev/null
[ $? = 1 ] && [ "$(cat kept.rec)" = precious ] || fail "--record through a link"
"$HEADLESS" --record no/such/dir.rec "$SCRIPTS/menu_main.script" >/dev/null 2>nodir.err
[ $? = 1 ] && grep -q '^brickduel: cannot create no/such/dir.rec: No such file or directory$' nodir.err ||
  fail "--record into a missing directory: '$(cat nodir.err)'"
# The script command stops a script that cannot record.
printf 'record kept.rec\nkey <Space>\n' >rec.script
"$HEADLESS" rec.script >/dev/null 2>rec.err
[ $? = 2 ] && grep -q '^brickduel-headless: line 1: kept.rec already exists' rec.err ||
  fail "record FILE in a script over an existing file: '$(cat rec.err)'"

# A file limit of 2 KiB: the run goes on and ends as it would, the file
# reads up to where writing stopped, and one line says what happened.
mkdir limited
# (The limit is the driver's alone: its reports go through a pipe.)
(cd limited && ulimit -f 2 && trap '' XFSZ && exec "$HEADLESS" --record ../limited.rec "$SCRIPTS/game_full.script" \
  2>../limited.err) | cat >limited.out
code=${PIPESTATUS[0]}
(cd full && exec "$HEADLESS" "$SCRIPTS/game_full.script" 2>/dev/null) | cat >unlimited.out
[ "$code" = "${PIPESTATUS[0]}" ] || fail "a write failure changed the run's exit ($code)"
cmp -s limited.out unlimited.out || fail "a write failure changed the run"
grep -Eq '^brickduel: recording to \.\./limited\.rec stopped early: File too large \(the game went on without it\)$' \
  limited.err || fail "a write failure: '$(cat limited.err)'"
[ "$(wc -l <limited.err)" = 1 ] || fail "a write failure: more than one line"
"$PROBE" info limited.rec >limited.info 2>&1
grep -q '^broken: cut short at' limited.info && grep -q '^frames [1-9]' limited.info ||
  fail "the recording cut by the failure: $(cat limited.info)"

exit $status
