#!/usr/bin/env bash
# SIGTERM and SIGHUP during a round and during the shop: the terminal comes
# back (modes, cursor, normal screen), the process dies of the signal, and
# the settings file, written only at a normal end, is left byte for byte as
# it was, with no temporary file beside it.
# $1 the game, $2 the headless driver (unused); the test-only program
# shop_probe (the game's start-up, then the shop) is built beside the game.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
SHOP_PROBE=$(dirname "$GAME")/shop_probe
[ -x "$SHOP_PROBE" ] || { echo "FAIL: $SHOP_PROBE not built" >&2; exit 1; }
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

SHOP_PATTERN='Esc leave the shop'

# A settings file the run must not touch: game music off, sound on, monochrome.
fresh_dir() {
  local dir="$E2E_DIR/$1"
  mkdir -p "$dir"
  printf '\000\001\000' >"$dir/zelkovar.prm"
  touch -d '2020-01-02 03:04:05' "$dir/zelkovar.prm"
  cp -p "$dir/zelkovar.prm" "$E2E_DIR/$1.original"
  echo "$dir"
}

check_untouched() {
  local name=$1 dir="$E2E_DIR/$1"
  cmp -s "$dir/zelkovar.prm" "$E2E_DIR/$name.original" || fail "$name: the settings file changed"
  [ "$(stat -c %Y "$dir/zelkovar.prm")" = "$(stat -c %Y "$E2E_DIR/$name.original")" ] ||
    fail "$name: the settings file was rewritten"
  check_dir_holds "$dir" zelkovar.prm
}

shop_start() {
  local name=$1 dir=$2
  run_program "$name" "$dir" "$(shell_word "$SHOP_PROBE")"
  wait_for_screen "$SHOP_PATTERN" 20 || fail "$name: no shop"
  wait_for_screen '^ Player 1 +Bucks: +10 ' 5 || fail "$name: no Bucks for player 1"
}

tmux_start

# ---- During a round ----
for signal in TERM HUP; do
  name=round_$signal
  dir=$(fresh_dir "$name")
  game_start "$name" "$dir"
  intro_to_menu
  start_round
  check_key_moves c 1 "$name: before the signal"
  pid=$(game_pid) || fail "$name: no game process"
  kill -"$signal" "$pid"
  check_restored "$name" $((128 + $(kill -l "$signal")))
  check_untouched "$name"
done

# ---- During the shop ----
# First the way out through Esc: a purchase shows, and the settings are
# saved as the file said, so the check above means something.
dir=$(fresh_dir shop_esc)
shop_start shop_esc "$dir"
press c  # player 1 buys a slower speed for 3 Bucks
wait_for_screen '^ Player 1 +Bucks: +7 ' 5 || fail "shop: player 1's purchase did not show"
press Escape
check_restored shop_esc 0
[ "$(settings_bytes "$dir/zelkovar.prm")" = "0 1 0" ] ||
  fail "shop: settings saved as $(settings_bytes "$dir/zelkovar.prm"), expected 0 1 0"
check_dir_holds "$dir" zelkovar.prm

for signal in TERM HUP; do
  name=shop_$signal
  dir=$(fresh_dir "$name")
  shop_start "$name" "$dir"
  press 8  # player 2 buys a faster speed for player 1
  wait_for_screen '^ Player 2 +Bucks: +6 ' 5 || fail "$name: player 2's purchase did not show"
  pid=$(game_pid) || fail "$name: no shop process"
  kill -"$signal" "$pid"
  check_restored "$name" $((128 + $(kill -l "$signal")))
  check_untouched "$name"
done

echo "e2e_signals: ok"
