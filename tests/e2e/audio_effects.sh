#!/usr/bin/env bash
# Short tones last as long as the program sounds them, not a whole number
# of audio buffers: through SDL's disk driver, the tones of the row-cleared
# effect (500 and 750 Hz, 15 ms each), the level-up effect (ten 20 ms
# tones, 2580 to 3300 Hz) and the error beep (100 and 150 Hz, 20 ms each)
# each come out within 2 ms of the time the program let them sound,
# measured on the recorded samples. (A busy machine may wake the program's
# delays late; what the speaker must keep is the program's timing.)
# $1 the game (the test-only audio_probe is built beside it), $2 unused.
set -uo pipefail
PROBE=$(dirname "$1")/audio_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-audio.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$dir/lengths" ] && paste "$dir/lengths" <(grep change "$dir/stdout") >&2
  exit 1
}

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" "$PROBE" effects >"$dir/stdout" 2>"$dir/stderr" ||
  fail "audio_probe effects failed: $(cat "$dir/stderr")"
[ "$(tail -n 1 "$dir/stdout")" = "sdl loaded" ] || fail "audio_probe: $(tail -n 1 "$dir/stdout")"
"$PROBE" lengths "$dir/out.raw" 500,750 2580,2660,2740,2820,2900,2980,3060,3140,3220,3300 100,150 \
  >"$dir/lengths" || fail "the analysis failed"

# Each stretch's tones at those frequencies (the fit within 1.5 samples of
# straight lines), each tone's length within 2 ms of the time from its
# change to the next, which the program asked for 15 or 20 ms.
mapfile -t tones < <(awk '$1 == "tone" { print $2, $3 }' "$dir/lengths")
mapfile -t asked < <(awk '$1 == "change" { if (hz) printf "%d %.2f\n", hz, ($3 - us) / 1000; hz = $2; us = $3 }' "$dir/stdout")
[ "${#asked[@]}" = 14 ] || fail "the probe made ${#asked[@]} tones, expected 14"
[ "${#tones[@]}" = "${#asked[@]}" ] || fail "${#tones[@]} tones measured, ${#asked[@]} sounded"
while read -r _ rms; do
  awk -v r="$rms" 'BEGIN { exit !(r < 1.5) }' || fail "the tones are not at the expected frequencies (fit $rms)"
done < <(grep '^fit' "$dir/lengths")
for i in "${!asked[@]}"; do
  read -r hz ms <<<"${tones[$i]}"
  read -r want_hz want_ms <<<"${asked[$i]}"
  [ "$hz" = "$want_hz" ] || fail "tone $((i + 1)) is $hz Hz, sounded $want_hz Hz"
  awk -v m="$ms" -v e="$want_ms" 'BEGIN { d = m - e; exit !(d <= 2 && d >= -2) }' ||
    fail "the $hz Hz tone lasted $ms ms, sounded for $want_ms ms"
done
echo "audio_effects: ok"
