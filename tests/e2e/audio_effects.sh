#!/usr/bin/env bash
# Short tones last as long as the program sounds them, not a whole number
# of audio buffers: through SDL's disk driver, the row-cleared effect (500
# and 750 Hz, 15 ms each), the level-up effect (ten 20 ms tones, 2580 to
# 3300 Hz) and the error beep (100 and 150 Hz, 20 ms each) each come out
# within 2 ms of their lengths, measured on the recorded samples.
# $1 the game (the test-only audio_probe is built beside it), $2 unused.
set -uo pipefail
PROBE=$(dirname "$1")/audio_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-audio.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; [ -s "$dir/lengths" ] && cat "$dir/lengths" >&2; exit 1; }

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" "$PROBE" effects >"$dir/stdout" 2>"$dir/stderr" ||
  fail "audio_probe effects failed: $(cat "$dir/stderr")"
[ "$(cat "$dir/stdout")" = "sdl loaded" ] || fail "audio_probe: $(cat "$dir/stdout")"
"$PROBE" lengths "$dir/out.raw" 500,750 2580,2660,2740,2820,2900,2980,3060,3140,3220,3300 100,150 \
  >"$dir/lengths" || fail "the analysis failed"

# Each stretch's tones at those frequencies (the fit within 1.5 samples of
# straight lines), each tone's length within 2 ms.
expected=(15 15 20 20 20 20 20 20 20 20 20 20 20 20)
mapfile -t tones < <(awk '$1 == "tone" { print $2, $3 }' "$dir/lengths")
[ "${#tones[@]}" = "${#expected[@]}" ] || fail "${#tones[@]} tones measured, expected ${#expected[@]}"
while read -r _ rms; do
  awk -v r="$rms" 'BEGIN { exit !(r < 1.5) }' || fail "the tones are not at the expected frequencies (fit $rms)"
done < <(grep '^fit' "$dir/lengths")
for i in "${!expected[@]}"; do
  read -r hz ms <<<"${tones[$i]}"
  awk -v m="$ms" -v e="${expected[$i]}" 'BEGIN { d = m - e; exit !(d <= 2 && d >= -2) }' ||
    fail "the $hz Hz tone lasted $ms ms, expected ${expected[$i]}"
done
echo "audio_effects: ok"
