#!/usr/bin/env bash
# libSDL2 is not linked: the speaker loads it on the first tone, and only
# when an audio device can be there. A program that never sounds, or runs
# where no device can be, never loads it; a device that cannot be opened is
# tried once per run, not on every tone.
# $1 the game (the test-only audio_probe is built beside it), $2 unused.
set -uo pipefail
GAME=$1
PROBE=$(dirname "$1")/audio_probe
[ -x "$PROBE" ] || { echo "FAIL: $PROBE not built" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-audio.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# probe EXPECTED CASE ENV... -- ARGS: audio_probe ARGS in a bare environment
# plus ENV; it must end well and report SDL as EXPECTED.
probe() {
  local expected=$1 name=$2 env=() out
  shift 2
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  out=$(env -i PATH="$PATH" HOME="$dir/home" "${env[@]}" "$PROBE" "$@" 2>"$dir/stderr") ||
    fail "$name: audio_probe failed: $(cat "$dir/stderr")"
  [ "$out" = "sdl $expected" ] || fail "$name: '$out', expected 'sdl $expected'"
}

if command -v readelf >/dev/null; then
  ! readelf -d "$GAME" | grep -q 'NEEDED.*libSDL2' || fail "the game is linked with libSDL2"
fi

# Only silence and tones beyond the output's reach: nothing loaded or recorded.
mkdir -p "$dir/home"
probe "not loaded" "no tone" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/quiet.raw" -- quiet
[ ! -e "$dir/quiet.raw" ] || fail "no tone: the disk driver was opened"

# The machine-wide signs of a device; the cases below need a machine without.
system_device=""
compgen -G '/dev/snd/pcmC*D*p' >/dev/null && system_device="a sound card"
[ -e /dev/dsp ] && system_device="/dev/dsp"
[ -e /etc/asound.conf ] && system_device="/etc/asound.conf"
if [ -n "$system_device" ]; then
  echo "audio_lazy: ok (this machine has $system_device: the no-device cases are skipped)"
  exit 0
fi

probe "not loaded" "no device" -- play 300
[ ! -s "$dir/stderr" ] || fail "no device: a message on stderr: $(cat "$dir/stderr")"

# Each sign of a device on its own loads SDL; none of them is a working
# device here, so the tones stay silent and the probe still ends well.
mkdir -p "$dir/pulse/pulse" "$dir/pipewire" "$dir/alsa"
touch "$dir/pulse/pulse/native" "$dir/pipewire/pipewire-0" "$dir/alsa/.asoundrc"
probe loaded "pulse socket" XDG_RUNTIME_DIR="$dir/pulse" -- play 200
probe loaded "pipewire socket" XDG_RUNTIME_DIR="$dir/pipewire" -- play 200
probe loaded "PULSE_SERVER" PULSE_SERVER="unix:$dir/nothing" -- play 200
probe loaded "~/.asoundrc" HOME="$dir/alsa" -- play 200
probe "not loaded" "runtime dir without sockets" XDG_RUNTIME_DIR="$dir/alsa" -- play 200

# The refusing sound server is asked once for all the tones of the jingle.
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
  env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/pulse" \
    strace -f -e trace=connect -o "$dir/trace" "$PROBE" play 1500 >/dev/null 2>&1 ||
    fail "once per run: audio_probe failed under strace"
  tries=$(grep -c "$dir/pulse/pulse/native" "$dir/trace")
  [ "$tries" = 1 ] || fail "once per run: the sound server was asked $tries times"
fi
echo "audio_lazy: ok"
