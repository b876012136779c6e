#!/usr/bin/env bash
# The web page in Debian's chromium (bench/web_bench.js): weight, navigation
# to the first drawn page, CPU of the browser's processes over an idle
# round and the pages drawn meanwhile, a key to the canvas. Needs the page
# built (make web) and playwright-core in tests/web (install-deps test).
# Usage: bench/web_bench.sh BUILD_DIR [IDLE_SECONDS] [KEYS]
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
[ -f "$BUILD/web/brickduel.wasm" ] || { echo "web_bench: no page in $BUILD/web (make web)" >&2; exit 1; }
[ -d "$HERE/../tests/web/node_modules/playwright-core" ] ||
  { echo "web_bench: playwright-core is missing (scripts/install-deps.sh test)" >&2; exit 1; }
exec node "$HERE/web_bench.js" "$BUILD/web" "${2:-20}" "${3:-100}"
