#!/usr/bin/env bash
# Both players holding keys at once in a terminal that reports each key's
# press and release (the kitty keyboard protocol), played by a pty harness
# of the tests' own (kitty_keys.py); the protocol's flags popped on every
# way out; a terminal without it gets none of it.
# $1 the game, $2 the headless driver (unused); terminal_probe is built
# beside the game.
set -uo pipefail
exec python3 "$(dirname "$0")/kitty_keys.py" "$1"
