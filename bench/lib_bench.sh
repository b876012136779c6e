# Sourced by the benchmarks that run the game in tmux, after they set BUILD
# and HERE: the game's path, the end-to-end tests' tmux and game helpers,
# the CPU-time reader, a monotonic clock, and a failure that shows the pane.
export LC_ALL=C.UTF-8
GAME=$BUILD/brickduel
source "$HERE/../tests/e2e/lib_tmux.sh"
source "$HERE/../tests/e2e/lib_game.sh"
source "$HERE/lib_cpu.sh"

# fail MESSAGE: says which benchmark failed and what the pane shows, then ends it.
fail() { echo "$(basename "$0" .sh): $*" >&2; tmx capture-pane -p -t main >&2 2>/dev/null; exit 1; }

mono() { python3 -c 'import time; print("%.6f" % time.monotonic())'; }
