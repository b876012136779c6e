#!/usr/bin/env bash
# The speaker through SDL's disk audio driver: the jingle's first notes,
# played by the music service on the terminal backend, come out as square
# waves of 392, 440 and 493 Hz, in that order, and after the first rest
# (the device is paused while silent) the next note, 329 Hz, sounds again.
# $1 the game (the test-only audio_probe is built beside it), $2 unused.
set -uo pipefail
PROBE=$(dirname "$1")/audio_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-audio.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# Four notes, a rest and a note take about 1.5 s; play a little more.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" "$PROBE" play 1800 >"$dir/stdout" 2>"$dir/stderr" ||
  { echo "FAIL: audio_probe play failed" >&2; cat "$dir/stderr" >&2; exit 1; }
[ "$(cat "$dir/stdout")" = "sdl loaded" ] || { echo "FAIL: audio_probe: $(cat "$dir/stdout")" >&2; exit 1; }
[ -s "$dir/out.raw" ] || { echo "FAIL: no samples recorded" >&2; exit 1; }
[ ! -s "$dir/stderr" ] || { echo "FAIL: the speaker printed on stderr:" >&2; cat "$dir/stderr" >&2; exit 1; }
"$PROBE" analyse "$dir/out.raw" >"$dir/tones" || { echo "FAIL: analysis failed" >&2; exit 1; }

# The first five steady tones (two analysis windows or longer), each within 1 %.
mapfile -t tones < <(head -n 5 "$dir/tones")
expected=(392 440 493 523 329)
for i in 0 1 2 3 4; do
  read -r _ hz _ <<<"${tones[$i]:-tone 0 0}"
  want=${expected[$i]}
  if [ $((hz * 100)) -lt $((want * 99)) ] || [ $((hz * 100)) -gt $((want * 101)) ]; then
    echo "FAIL: tone $((i + 1)) is $hz Hz, expected $want Hz; found:" >&2
    cat "$dir/tones" >&2
    exit 1
  fi
done
echo "audio_disk: ok"
