#!/usr/bin/env bash
# Seeking in long recordings: an active two-player game recorded on the
# headless driver for two hours and for ten minutes (bench/record_active.py),
# each sought to 200 random places (seek_bench); the peak memory of the two
# compared, which the recording's length must not raise.
# Usage: bench/seek_bench.sh BUILD_DIR. Prints:
#   seek two_hours median M p99 P max X points K size_bytes B
#   seek scan_cut_ms S
#   seek peak_rss_kib two_hours A ten_minutes B
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-seek.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
for minutes in 120 10; do
  mkdir -p "$WORK/run$minutes"
  python3 "$HERE/record_active.py" 5 "$minutes" "../long$minutes.rec" >"$WORK/long$minutes.script"
  # The driver ends with the script (exit 100), the game still running.
  (cd "$WORK/run$minutes" && "$BUILD/brickduel-headless" "../long$minutes.script" >/dev/null)
  [ -s "$WORK/long$minutes.rec" ] || { echo "seek_bench: no $minutes-minute recording" >&2; exit 1; }
  "$BUILD/seek_bench" "$WORK/long$minutes.rec" 200 >"$WORK/out$minutes" || exit 1
done
field() { awk -v k="$2" '{ for (f = 2; f < NF; f++) if ($f == k) { print $(f + 1); exit } }' "$WORK/out$1"; }
echo "seek two_hours median $(field 120 median) p99 $(field 120 p99) max $(field 120 max)" \
  "points $(field 120 points) length_s $(field 120 length_s) size_bytes $(stat -c %s "$WORK/long120.rec")"
echo "seek scan_cut_ms $(field 120 scan_cut_ms)"
echo "seek peak_rss_kib two_hours $(field 120 peak_rss_kib) ten_minutes $(field 10 peak_rss_kib)"
