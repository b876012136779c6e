#!/usr/bin/env bash
# The server's libraries are the server program's alone: the game links none
# of them and a local game maps none; `--serve` replaces the game with the
# server program found beside it (the same process, now mapping libssh),
# never one found on PATH; without it, one line and exit 1.
# $1 the game (brickduel-server is built beside it), $2 unused.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1
SERVER=$(dirname "$GAME")/brickduel-server
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"
[ -x "$SERVER" ] || fail "$SERVER not built"

server_libraries='lib(ssh|crypto|ssl|gnutls|krb5|gssapi|k5crypto|pq|sqlite3|ldap|sasl2|nettle|hogweed|idn2|p11-kit|tasn1)[.-]'

linked=$(ldd "$GAME") || fail "ldd on the game failed"
! grep -Eq "$server_libraries" <<<"$linked" || fail "the game links the server's libraries:"$'\n'"$(grep -E "$server_libraries" <<<"$linked")"
grep -q libssh <<<"$(ldd "$SERVER")" || fail "the server program does not link libssh"

# A local game, running: none of them in its maps.
tmux_start
game_start local
pid=$(game_pid) || fail "no game process"
wait_for_screen . 5
maps=$(cat "/proc/$pid/maps") || fail "cannot read the game's maps"
! grep -Eq "$server_libraries" <<<"$maps" || fail "a local game maps the server's libraries:"$'\n'"$(grep -Eo "/[^ ]*($server_libraries)[^ ]*" <<<"$maps" | sort -u)"
kill -TERM "$pid"

# --serve: the same process becomes the server program.
mkdir -p "$E2E_DIR/data"
"$GAME" --serve 127.0.0.1:0 --ssh-port 0 --data "$E2E_DIR/data" 2>"$E2E_DIR/server.log" &
server=$!
for _ in $(seq 200); do grep -q 'ssh on' "$E2E_DIR/server.log" && break; sleep 0.05; done
grep -q 'ssh on' "$E2E_DIR/server.log" || { kill "$server"; fail "the server did not start: $(cat "$E2E_DIR/server.log")"; }
[ "$(readlink "/proc/$server/exe")" = "$(readlink -f "$SERVER")" ] || { kill "$server"; fail "--serve runs $(readlink "/proc/$server/exe")"; }
grep -q libssh "/proc/$server/maps" || { kill "$server"; fail "the server maps no libssh"; }
kill -TERM "$server"
wait "$server" || fail "the server ended $? on SIGTERM"

# The game alone, with a server program on PATH: that one is never run.
mkdir -p "$E2E_DIR/alone" "$E2E_DIR/path"
cp "$GAME" "$E2E_DIR/alone/brickduel"
printf '#!/bin/sh\ntouch %q\n' "$E2E_DIR/ran" >"$E2E_DIR/path/brickduel-server"
chmod +x "$E2E_DIR/path/brickduel-server"
out=$(PATH="$E2E_DIR/path:$PATH" "$E2E_DIR/alone/brickduel" --serve 127.0.0.1:0 --data "$E2E_DIR/data" 2>&1 </dev/null)
status=$?
[ "$status" = 1 ] || fail "without the server program --serve ended $status: $out"
[ "$(wc -l <<<"$out")" = 1 ] && grep -q '^brickduel: cannot start the server program brickduel-server' <<<"$out" ||
  fail "without the server program: '$out'"
[ ! -e "$E2E_DIR/ran" ] || fail "a brickduel-server found on PATH was run"
echo "server_apart: ok"
