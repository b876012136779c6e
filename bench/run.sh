#!/usr/bin/env bash
# Runs the benchmarks that exist and prints a table. Not part of the tests.
# Usage: bench/run.sh BUILD_DIR
set -uo pipefail
BUILD=${1:-build}
HERE=$(dirname "$0")

echo "| benchmark | program | figure |"
echo "|---|---|---|"
if command -v tmux >/dev/null; then
  bash "$HERE/idle_cpu.sh" "$BUILD" 20 | while read -r _ name percent; do
    echo "| idle CPU (20 s, % of one core) | $name | $percent |"
  done
else
  echo "| idle CPU | - | skipped: no tmux |"
fi
if command -v python3 >/dev/null && [ -x "$BUILD/terminal_probe" ]; then
  python3 "$HERE/key_latency.py" "$BUILD/terminal_probe" 200 | while read -r _ median p90 max; do
    echo "| key latency, ms (median / p90 / max of 200) | terminal_probe | $median / $p90 / $max |"
  done
else
  echo "| key latency | - | skipped: no python3 or terminal_probe |"
fi
