#!/usr/bin/env bash
# Remakes headless scripts with scriptbot: bash tests/bot/regenerate.sh BUILD_DIR [SCENARIO ...]
#
# For each scenario (all of them when none is named): scriptbot plays the
# game in a fresh directory and writes tests/headless/SCENARIO.script; the
# script is replayed by brickduel-headless and its reports must equal those
# the bot saw; then SCENARIO.expected is rewritten from the replay. Read
# every rewritten expected file before committing it.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: bash tests/bot/regenerate.sh BUILD_DIR [SCENARIO ...]" >&2
  exit 2
fi
build=$(realpath "$1")
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
bot=$build/scriptbot
driver=$build/brickduel-headless
scenarios=("$@")
if [ ${#scenarios[@]} -eq 0 ]; then
  scenarios=(round_end_player1 round_end_player2 shop_purchases shop_two_digits game_full)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/scriptbot.XXXXXX")
trap 'rm -rf "$work"' EXIT

for name in "${scenarios[@]}"; do
  script=$root/tests/headless/$name.script
  mkdir -p "$work/$name/bot" "$work/$name/replay"
  (cd "$work/$name/bot" && "$bot" "$name" "$script" "$work/$name/bot.reports")
  (cd "$work/$name/replay" && "$driver" "$script" >"$work/$name/replay.out") || true
  # The replay ends with its own "== end" line; everything before it must match.
  if ! head -n -1 "$work/$name/replay.out" | diff -u "$work/$name/bot.reports" - >"$work/$name/diff"; then
    echo "FAIL $name: the replay differs from the bot's run (- bot, + replay):"
    head -40 "$work/$name/diff"
    exit 1
  fi
  UPDATE=1 bash "$root/tests/headless/run_script.sh" "$driver" "$script"
done
