#!/usr/bin/env bash
# Regenerates the README's pictures in docs/images/ from headless runs:
# each run is recorded (brickduel-headless --record) and pagepng draws a
# page of the recording, or an animated stretch of it, with the VGA console
# font. Usage: make_pictures.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
OUT=${2:-$ROOT/docs/images}
FONT=${FONT:-/usr/share/consolefonts/default8x16.psf.gz}
[ -r "$FONT" ] || { echo "make_pictures: no console font at $FONT (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$OUT"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-pictures.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# record NAME [OPTIONS...] < SCRIPT: a run of the script, recorded as NAME.rec.
record() {
  local name=$1; shift
  mkdir "$WORK/$name"
  cat >"$WORK/$name.script"
  (cd "$WORK/$name" && "$BUILD/brickduel-headless" "$@" --record "../$name.rec" "../$name.script" >/dev/null) || true
}
picture() { "$BUILD/pagepng" "$FONT" "$WORK/$1.rec" "$OUT/$2" "${@:3}"; }

intro='key <Space>
wait 2000 ms
key <Space>
wait 500 ms'

record menu <<<"$intro"
picture menu main-menu.png

# Player 1 wins the first round (a bot-made test script): the round in play,
# the result, and the shop after Esc.
played=$ROOT/tests/headless/round_end_player1.script
sed '/^key <Esc>$/,$d' "$played" | { cat; echo "wait 500 ms"; } | record result
picture result round-in-play.png 4000
picture result round-result.png
{ cat "$played"; echo "wait 500 ms"; } | record shop
picture shop shop.png

# About 20 seconds of the computer against the computer.
printf '%s\nkey p\nwait 21000 ms\n' "$intro" | record duel --computer both
start=$(( $("$BUILD/record_probe" info "$WORK/duel.rec" | awk '/^frames/ { print $10 }') - 20000 ))
picture duel computer-duel.png "$start" $((start + 20000))
ls -l "$OUT"
