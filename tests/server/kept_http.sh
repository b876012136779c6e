#!/usr/bin/env bash
# Kept games' files on a running server's port, over loopback sockets: a
# public game's recording (larger than the pieces it is sent in) downloads
# whole and resumes from a byte range, its cast is the export's, and a
# room's game, an unknown id or a name no id can be answer 404.
# $1 the game, $2 the headless driver.
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$(realpath "$1")
HEADLESS=$(realpath "$2")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-kept-http.XXXXXX")
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill -KILL "$SERVER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
DATA=$WORK/data
mkdir -m 700 "$DATA"

start_server() {
  : >"$WORK/server.log"
  "$GAME" --serve 0 --data "$DATA" 2>"$WORK/server.log" &
  SERVER_PID=$!
  for _ in $(seq 100); do
    PORT=$(grep -m1 -o 'serving on 127.0.0.1:[0-9]*' "$WORK/server.log" | cut -d: -f2)
    [ -n "$PORT" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the server did not start: $(cat "$WORK/server.log")" >&2
  exit 1
}
stop_server() {
  kill -TERM "$SERVER_PID"
  wait "$SERVER_PID"
  SERVER_PID=
}

# The store is made by a first start; then two games are kept in it by
# hand, a public one and a room's, both with the recording of a game of
# two computers (ten minutes: a few hundred KB).
start_server
stop_server
printf 'seed 3\nkey <Space>\nwait 2000 ms\nkey <Space>\nwait 100 ms\nkey p\nwait 600000 ms\n' >"$WORK/game.script"
(cd "$WORK" && "$HEADLESS" --computer both --level normal --record game.rec game.script >/dev/null)
[ "$(stat -c %s "$WORK/game.rec")" -gt 200000 ] || fail "the recording is too small to come in pieces"
for id in pub-1 room-1; do cp "$WORK/game.rec" "$DATA/games/$id.rec"; done
python3 - "$DATA/ratings.sqlite3" <<'EOF' || fail "cannot keep the games in the store"
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
for game, open_ in (("pub-1", 1), ("room-1", 0)):
    db.execute("INSERT INTO games VALUES (?, ?, ?, 'SHA256:a', 'SHA256:b', 'Ann', 'Bo', 1500, 1500, 1,"
               " 'topped out', 3, ?, 600, 0, ?)",
               (game, "quick" if open_ else "room", open_, int(time.time()) - 60, "games/%s.rec" % game))
db.commit()
EOF
"$GAME" --export "$WORK/game.rec" "$WORK/game.cast" </dev/null || fail "the export failed"

start_server
python3 - "$PORT" "$WORK" <<'EOF' || fail "the files over HTTP"
import http.client, sys
port, work = int(sys.argv[1]), sys.argv[2]
rec = open(work + "/game.rec", "rb").read()
cast = open(work + "/game.cast", "rb").read()
bad = []
def get(target, headers={}):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    c.request("GET", target, headers=headers)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, r.getheader("Content-Range"), body
s, _, body = get("/games/pub-1.rec")
if s != 200 or body != rec: bad.append("the whole recording: %d, %d of %d bytes" % (s, len(body), len(rec)))
half = len(rec) // 2
s, cr, body = get("/games/pub-1.rec", {"Range": "bytes=%d-" % half})
if s != 206 or body != rec[half:] or cr != "bytes %d-%d/%d" % (half, len(rec) - 1, len(rec)):
    bad.append("a resumed download: %d %s, %d bytes" % (s, cr, len(body)))
s, _, body = get("/games/pub-1.cast")
if s != 200 or body != cast: bad.append("the cast: %d, %d of %d bytes" % (s, len(body), len(cast)))
for target in ("/games/room-1.rec", "/games/room-1.cast", "/games/none.rec", "/games/..%2fratings.sqlite3",
               "/games/PUB-1.rec"):
    s, _, _ = get(target)
    if s != 404: bad.append("%s: %d, not 404" % (target, s))
s, _, _ = get("/games/../ratings.sqlite3")
if s not in (400, 404): bad.append("a dotted path: %d" % s)
for line in bad: print("FAIL: " + line, file=sys.stderr)
sys.exit(1 if bad else 0)
EOF
stop_server
exit $status
