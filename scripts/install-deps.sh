#!/usr/bin/env bash
# install-deps.sh [play|test|bench|deb]...: installs from Debian's packages
# what Brickduel needs for the work named (default: play), when it is
# missing, quietly; a no-op when everything is there.
#   play   building and playing the game
#   test   play, plus what `make test` builds and runs with
#   bench  play, plus what the benchmarks compare and measure with
#   deb    play, plus what building the Debian package takes
#   web    play, plus what building the web page takes (make web)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

play=(
  build-essential cmake pkg-config   # compiler and build
  libncurses-dev                     # terminal presentation (ncursesw)
  libsdl2-dev                        # speaker emulation (SDL's headers; the library is loaded at run time)
  zlib1g-dev                         # the compressed screen stream (recordings, network play)
  libsqlite3-dev libpq-dev           # the server's ratings store (SQLite, or a shared PostgreSQL)
  libssh-dev                         # the server's ssh door
  libssl-dev                         # the server's https and browsers' keys (OpenSSL)
)
deb=(
  dpkg-dev file                      # dpkg-shlibdeps, and what cpack needs to call it
)
web=(
  emscripten nodejs                  # the game compiled to WebAssembly (its optimizer runs on node)
  console-data                       # the page's font (the VGA console font, as the pictures')
)
test=(
  libgtest-dev                       # unit tests
  tmux procps                        # end-to-end tests in a real terminal (tmux, ps)
  clang libclang-rt-14-dev           # fuzzing and sanitizer builds
  python3                            # test tools
  console-data asciinema             # pictures (the VGA console font); checking exported casts
  groff-base man-db                  # checking the manual page
  "${deb[@]}"                        # checking the package
  lintian                            # checking the package as Debian would
  postgresql                         # a throwaway PostgreSQL for the ratings store's tests
  "${web[@]}" chromium               # the web page's tests (playwright-core from npm drives chromium)
  openssh-client                     # the server's ssh door driven by a real client
  nginx                              # the server behind a reverse proxy that ends TLS (run by the test itself)
  iproute2                           # a network namespace of the test's own (a page over plain http, off loopback)
)
bench=(
  tmux procps python3 bc             # driving and measuring the game
  vitetris                           # a two-player terminal game the benchmarks compare with
  postgresql                         # the ratings store's benchmark on a throwaway PostgreSQL
  "${web[@]}" chromium               # the web page's benchmarks (with playwright-core from npm)
  openssh-client                     # the ssh door's traffic beside a native client's
)

packages=("${play[@]}")
for work in "${@:-play}"; do
  case $work in
    play) ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    deb) packages+=("${deb[@]}") ;;
    web) packages+=("${web[@]}") ;;
    *) echo "usage: install-deps.sh [play|test|bench|deb|web]..." >&2; exit 2 ;;
  esac
done

# npm comes with some builds of node; Debian's nodejs needs its own package.
[[ " ${packages[*]} " == *" chromium "* ]] && ! command -v npm >/dev/null 2>&1 && packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The web page's tests drive chromium with npm's playwright-core, kept in
# tests/web/node_modules at the version its lock file names.
web_tests() {
  [[ " ${packages[*]} " == *" chromium "* ]] || return 0
  [ -d "$here/../tests/web/node_modules/playwright-core" ] && return 0
  (cd "$here/../tests/web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
    { echo "install-deps: npm could not install playwright-core in tests/web" >&2; return 1; }
}
[ ${#missing[@]} -eq 0 ] && { web_tests; exit; }

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
else
  SUDO=
fi
# apt's output goes to a log, shown only when the install fails; the
# package lists are brought up to date when a package is not found.
log=$(mktemp "${TMPDIR:-/tmp}/brickduel-install-deps.XXXXXX")
bash "$here/quietly.sh" "install-deps: installing ${missing[*]}" "$log" \
  $SUDO env DEBIAN_FRONTEND=noninteractive bash -c \
  'apt-get install -y -q --no-install-recommends "$@" ||
   { apt-get update -q && apt-get install -y -q --no-install-recommends "$@"; }' install-deps "${missing[@]}" ||
  exit
rm -f "$log"
web_tests
