#!/usr/bin/env bash
# The ssh door's traffic beside a native client's, in the same match: the
# server on loopback, an OpenSSH client (TERM=xterm-256color, 80x25) and a
# native `brickduel --join` client in tmux panes, each through a relay
# (bench/tcp_count.py) that counts the bytes the server sends it. The two
# quick-match each other; over SECONDS of the match both play keys now and
# then, and each one's bytes a second are compared (both see the same pages).
# Usage: bench/ssh_bytes.sh BUILD_DIR [SECONDS]
# Prints: ssh bytes_per_s S native_bytes_per_s N ratio R
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_PLAYED=${2:-30}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib_bench.sh"
source "$HERE/../tests/e2e/lib_net.sh"
command -v ssh >/dev/null || { echo "ssh_bytes: ssh is missing (openssh-client)" >&2; exit 1; }

PIDS=()
finish() { for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; net_cleanup; }
trap finish EXIT

mkdir -p "$E2E_DIR/data" || fail "cannot make the data folder"
"$GAME" --serve 127.0.0.1:0 --data "$E2E_DIR/data" 2>"$E2E_DIR/server.log" &
PIDS+=($!)
for _ in $(seq 100); do grep -q 'ssh on' "$E2E_DIR/server.log" && break; sleep 0.05; done
GAME_PORT=$(grep -o 'serving on 127\.0\.0\.1:[0-9]*' "$E2E_DIR/server.log" | cut -d: -f2)
SSH_PORT=$(grep -o 'ssh on 127\.0\.0\.1:[0-9]*' "$E2E_DIR/server.log" | cut -d: -f2)
[ -n "$GAME_PORT" ] && [ -n "$SSH_PORT" ] || fail "the server did not start"
python3 "$HERE/tcp_count.py" "$SSH_PORT" "$E2E_DIR/ssh.port" "$E2E_DIR/ssh.log" & PIDS+=($!)
python3 "$HERE/tcp_count.py" "$GAME_PORT" "$E2E_DIR/native.port" "$E2E_DIR/native.log" & PIDS+=($!)
wait_for_file "$E2E_DIR/ssh.port" 5 && wait_for_file "$E2E_DIR/native.port" 5 || fail "no relays"

tmux_start
tmux_run "TERM=xterm-256color ssh -p $(cat "$E2E_DIR/ssh.port") -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o PubkeyAuthentication=no bench@127.0.0.1"
wait_for_screen 'Quick match' 10 || fail "ssh: no lobby"
new_terminal native
on native tmux_run "$(command_line "$GAME" --join "127.0.0.1:$(cat "$E2E_DIR/native.port")")"
on native wait_for_screen 'Quick match' 10 || fail "native: no lobby"
tmx send-keys -t main q
on native tmx send-keys -t main q
wait_for_screen 'Lines' 10 || fail "no match"
sleep 1
start=$(mono)
end=$(echo "$start + $SECONDS_PLAYED" | bc)
# The same keys every run: up, down, lower and rotate in turn, two a second each.
keys=(e d c d f e)
turn=0
while [ "$(echo "$(mono) < $end" | bc)" = 1 ]; do
  tmx send-keys -t main "${keys[turn % 6]}"
  on native tmx send-keys -t main "${keys[(turn + 3) % 6]}"
  turn=$((turn + 1))
  sleep 0.5
done
# Each relay saw one connection: its bytes in the window.
rate() { awk -v s="$start" -v e="$end" '$2 >= s && $2 < e { n += $3 } END { printf "%.0f", n / (e - s) }' "$1"; }
ssh_rate=$(rate "$E2E_DIR/ssh.log")
native_rate=$(rate "$E2E_DIR/native.log")
ratio=$(awk -v a="$ssh_rate" -v b="$native_rate" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
echo "ssh bytes_per_s $ssh_rate native_bytes_per_s $native_rate ratio $ratio"
