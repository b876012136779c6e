#!/usr/bin/env bash
# The game and brickduel-headless take the same options through one parser:
# a bad command line is refused by both with the same one-line message and
# the usage, exit 2, before anything else (no terminal is needed for that);
# --help and --version answer with exit 0.
# Usage: bash cmdline_programs_test.sh GAME HEADLESS
set -u
GAME=$1
HEADLESS=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-cmdline.XXXXXX")
trap 'rm -rf "$out"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# run NAME PROGRAM ARGS...: stdout, stderr and exit code into $out/NAME.*
run() {
  local name=$1; shift
  "$@" </dev/null >"$out/$name.out" 2>"$out/$name.err"
  echo $? >"$out/$name.code"
}

for args in "--bogus" "--computer 3" "--level godlike" "--computer" "--level easy,nope" "stray"; do
  # shellcheck disable=SC2086
  run game "$GAME" $args
  # shellcheck disable=SC2086
  run headless "$HEADLESS" script $args
  [ "$(cat "$out/game.code")" = 2 ] || fail "game $args: exit $(cat "$out/game.code"), expected 2"
  [ "$(cat "$out/headless.code")" = 2 ] || fail "headless $args: exit $(cat "$out/headless.code"), expected 2"
  game_line=$(head -n 1 "$out/game.err")
  headless_line=$(head -n 1 "$out/headless.err")
  if [ "$args" != stray ]; then
    [ "$game_line" = "$headless_line" ] || fail "$args: '$game_line' and '$headless_line' differ"
  fi
  case "$game_line" in brickduel:*) ;; *) fail "$args: first line '$game_line'" ;; esac
  grep -q '^usage: brickduel ' "$out/game.err" || fail "game $args: no usage"
  grep -q '^usage: brickduel-headless .* SCRIPT$' "$out/headless.err" || fail "headless $args: no usage"
  [ -s "$out/game.out" ] && fail "game $args wrote to stdout"
done

run game "$GAME" --version
[ "$(cat "$out/game.code")" = 0 ] && grep -Eq '^brickduel [0-9]+\.[0-9]+\.[0-9]+$' "$out/game.out" ||
  fail "--version: $(cat "$out/game.out")"
run game "$GAME" --help
[ "$(cat "$out/game.code")" = 0 ] && grep -q '^usage: brickduel ' "$out/game.out" || fail "--help"
run headless "$HEADLESS" --help
[ "$(cat "$out/headless.code")" = 0 ] && grep -q 'SCRIPT' "$out/headless.out" || fail "headless --help"
exit $status
