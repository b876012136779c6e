#!/usr/bin/env bash
# The real game's speaker in tmux (80x25). With SDL's disk driver the intro's
# sounds load SDL and are recorded, nothing of SDL's reaches the screen, and
# the terminal comes back on X and on SIGTERM; where no audio device can be,
# a round runs without SDL in the process.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

sdl_mapped() { grep -c libSDL2 "/proc/$1/maps"; }

tmux_start

# ---- Disk driver: loaded by the intro, then X and the farewell ----
run_program disk "$WORK" "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$E2E_DIR/disk.raw $(shell_word "$GAME")"
wait_for_format '#{alternate_on}' 1 20 || fail "disk: the game did not start"
intro_to_menu
pid=$(game_pid) || fail "disk: no game process"
[ "$(sdl_mapped "$pid")" -gt 0 ] || fail "disk: SDL not loaded after the intro's sounds"
[ -s "$E2E_DIR/disk.raw" ] || fail "disk: nothing recorded"
screen_text | grep -Eiq 'sdl|audio|alsa' && fail "disk: a library's message on the screen"
leave_game disk
screen_text | grep -Eiq 'sdl|audio|alsa' && fail "disk: a library's message after the exit"

# ---- Disk driver: SIGTERM in a round ----
run_program term "$WORK" "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$E2E_DIR/term.raw $(shell_word "$GAME")"
wait_for_format '#{alternate_on}' 1 20 || fail "term: the game did not start"
intro_to_menu
start_round
pid=$(game_pid) || fail "term: no game process"
[ "$(sdl_mapped "$pid")" -gt 0 ] || fail "term: SDL not loaded"
kill -TERM "$pid"
check_restored term 143

# ---- No sign of an audio device (the pane's environment is bare) ----
if compgen -G '/dev/snd/pcmC*D*p' >/dev/null || [ -e /dev/dsp ] || [ -e /etc/asound.conf ]; then
  echo "audio_game: ok (this machine may have a sound card: the no-device round is skipped)"
  exit 0
fi
game_start bare
intro_to_menu
start_round
pid=$(game_pid) || fail "bare: no game process"
[ "$(sdl_mapped "$pid")" = 0 ] || fail "bare: SDL loaded with no audio device"
kill -TERM "$pid"
check_restored bare 143
echo "audio_game: ok"
