#!/usr/bin/env bash
# Installs what Brickduel needs to build, test and benchmark, from Debian's
# packages. A no-op when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config   # compiler and build
  libncurses-dev                     # terminal presentation (ncursesw)
  libsdl2-dev                        # speaker emulation (audio only)
  zlib1g-dev                         # recordings (compressed screen stream)
  libgtest-dev                       # unit tests
  tmux                               # end-to-end tests in a real terminal
  clang libclang-rt-14-dev           # fuzzing and sanitizer builds
  vitetris                           # a two-player terminal game the benchmarks compare with
  python3                            # the key-latency benchmark
  console-data asciinema             # pictures (the VGA console font); checking exported casts
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
