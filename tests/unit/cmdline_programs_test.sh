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
  grep -q '^usage: brickduel-headless ' "$out/headless.err" && grep -q ' SCRIPT$' "$out/headless.err" ||
    fail "headless $args: no usage"
  [ -s "$out/game.out" ] && fail "game $args wrote to stdout"
done

run game "$GAME" --version
[ "$(cat "$out/game.code")" = 0 ] && grep -Eq '^brickduel [0-9]+\.[0-9]+\.[0-9]+$' "$out/game.out" ||
  fail "--version: $(cat "$out/game.out")"
run game "$GAME" --help
[ "$(cat "$out/game.code")" = 0 ] && grep -q '^usage: brickduel ' "$out/game.out" || fail "--help"
run headless "$HEADLESS" --help
[ "$(cat "$out/headless.code")" = 0 ] && grep -q 'SCRIPT' "$out/headless.out" || fail "headless --help"
# Without a terminal (stdin from /dev/null, stdout to a pipe) every mode that
# draws on one says so and stops before anything else: a join never
# connects (it would unseat the player there), a host never listens, a
# recording is neither created nor opened. A listener on a port the system
# chose tells whether anyone connected.
listener=$out/listener
python3 - "$listener" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
s.settimeout(0.2)
open(sys.argv[1] + ".port", "w").write(str(s.getsockname()[1]))
accepted = 0
end = time.monotonic() + 30
while time.monotonic() < end:
    try:
        c, _ = s.accept()
        accepted += 1
        c.close()
    except socket.timeout:
        pass
    try:
        open(sys.argv[1] + ".stop").close()
        break
    except OSError:
        pass
open(sys.argv[1] + ".count", "w").write(str(accepted))
PY
for _ in $(seq 100); do [ -s "$listener.port" ] && break; sleep 0.05; done
port=$(cat "$listener.port")
: >"$out/existing.rec"
for args in "--join 127.0.0.1:$port --code ABCD" "--watch 127.0.0.1:$port --code ABCD" "--host 0" \
  "--replay $out/existing.rec" "--replay $out/missing.rec" "--record $out/new.rec" ""; do
  # shellcheck disable=SC2086
  timeout 10 "$GAME" $args </dev/null 2>"$out/tty.err" | cat >"$out/tty.out"
  code=${PIPESTATUS[0]}
  [ "$code" = 1 ] || fail "no terminal, '$args': exit $code, expected 1"
  [ "$(cat "$out/tty.err")" = "brickduel: needs a terminal (stdin and stdout)" ] ||
    fail "no terminal, '$args': '$(cat "$out/tty.err")'"
  [ -s "$out/tty.out" ] && fail "no terminal, '$args' wrote: $(head -c 200 "$out/tty.out")"
done
[ -e "$out/new.rec" ] && fail "no terminal: --record created its file"
: >"$listener.stop"
wait
[ "$(cat "$listener.count")" = 0 ] || fail "no terminal: --join or --watch connected to the host"

exit $status
