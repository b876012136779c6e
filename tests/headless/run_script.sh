#!/usr/bin/env bash
# One headless screen test: bash run_script.sh DRIVER SCRIPT
#
# Runs DRIVER SCRIPT in a fresh temporary directory (after NAME.setup, if
# any, has run there), appends "exit CODE" to its stdout and compares the
# result with NAME.expected; then NAME.check, if any, runs there too.
# UPDATE=1 writes NAME.expected instead of comparing.
set -u

if [ $# -ne 2 ]; then
  echo "usage: bash run_script.sh DRIVER SCRIPT" >&2
  exit 2
fi
driver=$(realpath "$1")
script=$(realpath "$2")
base=${script%.script}
name=$(basename "$base")
expected=$base.expected
export SCRIPT_DIR
SCRIPT_DIR=$(dirname "$script")

work=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-$name.XXXXXX")
# Output is kept outside the working directory, which the program lists.
results=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-$name-out.XXXXXX")
trap 'rm -rf "$work" "$results"' EXIT
actual=$results/stdout
errors=$results/stderr

fail() {
  echo "FAIL $name: $*"
  if [ -s "$errors" ]; then
    echo "--- driver stderr:"
    cat "$errors"
  fi
  exit 1
}

if [ -f "$base.setup" ]; then
  (cd "$work" && bash "$base.setup") || fail "$name.setup failed"
fi

limit=()
command -v timeout >/dev/null 2>&1 && limit=(timeout 300)
# NAME.args, if present, holds the game's options, one a line.
options=()
[ -f "$base.args" ] && mapfile -t options <"$base.args"
(cd "$work" && "${limit[@]}" "$driver" "${options[@]}" "$script") >"$actual" 2>"$errors"
code=$?
echo "exit $code" >>"$actual"

if [ "${UPDATE:-0}" = 1 ]; then
  cp "$actual" "$expected"
  echo "updated $expected"
elif [ ! -f "$expected" ]; then
  fail "no $expected (run with UPDATE=1, then read it and check it is right)"
elif ! diff -u "$expected" "$actual"; then
  fail "output differs from $name.expected (- expected, + actual)"
fi

if [ -f "$base.check" ]; then
  (cd "$work" && bash "$base.check" "$code" "$work" "$errors") || fail "$name.check failed"
fi
echo "ok $name"
