#!/usr/bin/env bash
# The Debian package built from the install rules (cpack -G DEB, as make deb
# does, into a scratch directory): named for its version and architecture,
# its dependencies computed from the game's libraries, SDL2 (loaded at run
# time) recommended by name, and the same files as the installed tree.
# $1 the build directory, $2 the version the build was configured with.
set -uo pipefail
build=$1 version=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

log=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" 2>&1) || fail "cpack failed: $log"
deb=$out/brickduel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb; cpack said: $log"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brickduel ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)'"
[ "$(field Section)" = games ] || fail "section '$(field Section)'"
depends=$(field Depends)
for library in libc6 'libstdc\+\+6' 'libncursesw6|libtinfo6'; do
  grep -Eq "(^|, )($library)( |,|$)" <<<"$depends" || fail "Depends lacks ${library//\\/}: $depends"
done
grep -q 'libsdl2' <<<"$depends" && fail "Depends names SDL2, which is loaded only at run time: $depends"
grep -Eq '(^|, )libsdl2-2\.0-0( |,|$)' <<<"$(field Recommends)" || fail "Recommends lacks libsdl2-2.0-0: $(field Recommends)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
want='./usr/bin/brickduel
./usr/share/doc/brickduel/LICENSE
./usr/share/doc/brickduel/README.md
./usr/share/man/man6/brickduel.6'
# The web page, when make web built it.
if [ -f "$build/web/brickduel.wasm" ]; then
  want+=$(printf '\n./usr/share/brickduel/web/%s' brickduel.js brickduel.wasm font.bin index.html)
  want=$(sort <<<"$want")
fi
[ "$files" = "$want" ] || fail "package files differ:"$'\n'"$(diff <(echo "$want") <(echo "$files"))"
echo "deb_package: ok"
