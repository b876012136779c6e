#!/usr/bin/env bash
# The Debian packages built from the install rules (cpack -G DEB, as make deb
# does, into a scratch directory): the game's and the server's, each named
# for its version and architecture; the game's dependencies computed from
# its libraries, SDL2 (loaded at run time) recommended by name, none of the
# server's libraries, the server package suggested; the server package
# depending on its own libraries and on the same version of the game; the
# installed trees' files in Debian's layout (the game in /usr/games and the
# server in /usr/libexec/brickduel, both stripped, the manual page
# compressed with gzip -9n, a machine-readable copyright file holding
# LICENSE's terms, a changelog, the README's pictures where its links
# look); and lintian reporting no errors on either.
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
# The server's libraries are the server package's alone.
server_libraries='lib(ssh|sqlite3|pq|ssl|gnutls|krb5)'
grep -Eq "$server_libraries" <<<"$depends" && fail "the game's Depends names the server's libraries: $depends"
grep -Eq '(^|, )brickduel-server( |,|$)' <<<"$(field Suggests)" || fail "Suggests lacks brickduel-server: $(field Suggests)"

# ---- The server package: the server program where the game finds it ----
server_deb=$out/brickduel-server_${version}_$(dpkg --print-architecture).deb
[ -f "$server_deb" ] || fail "no $server_deb; cpack said: $log"
server_field() { dpkg-deb -f "$server_deb" "$1"; }
server_depends=$(server_field Depends)
for library in "brickduel \\(= $version\\)" 'libssh-4|libssh-gcrypt-4' libsqlite3-0 libpq5; do
  grep -Eq "(^|, )($library)( |,|$)" <<<"$server_depends" || fail "the server's Depends lacks ${library//\\/}: $server_depends"
done
server_files=$(dpkg-deb -c "$server_deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
server_want='./usr/libexec/brickduel/brickduel-server
./usr/share/doc/brickduel-server/changelog.gz
./usr/share/doc/brickduel-server/copyright'
[ "$server_files" = "$server_want" ] ||
  fail "server package files differ:"$'\n'"$(diff <(echo "$server_want") <(echo "$server_files"))"
server_root=$out/server-root
dpkg-deb -x "$server_deb" "$server_root" || fail "dpkg-deb -x of the server package failed"
file -b "$server_root/usr/libexec/brickduel/brickduel-server" | grep -q ', stripped' || fail "the server program is not stripped"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
want='./usr/games/brickduel
./usr/share/doc/brickduel/README.md
./usr/share/doc/brickduel/changelog.gz
./usr/share/doc/brickduel/copyright
./usr/share/doc/brickduel/docs/images/computer-duel.png
./usr/share/doc/brickduel/docs/images/main-menu.png
./usr/share/doc/brickduel/docs/images/round-in-play.png
./usr/share/doc/brickduel/docs/images/round-result.png
./usr/share/doc/brickduel/docs/images/shop.png
./usr/share/doc/brickduel/docs/images/web-laptop.png
./usr/share/doc/brickduel/docs/images/web-page.png
./usr/share/doc/brickduel/docs/images/web-phone.png
./usr/share/doc/brickduel/docs/nginx.conf
./usr/share/man/man6/brickduel.6.gz'
# The web page, when make web built it.
if [ -f "$build/web/brickduel.wasm" ]; then
  want+=$(printf '\n./usr/share/brickduel/web/%s' brickduel.js brickduel.wasm font.bin index.html)
  want=$(sort <<<"$want")
fi
[ "$files" = "$want" ] || fail "package files differ:"$'\n'"$(diff <(echo "$want") <(echo "$files"))"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print $6 }' | while read -r dir; do
  dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -q "^${dir}." || fail "empty directory $dir"
done || exit 1

root=$out/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
doc=$root/usr/share/doc/brickduel
file -b "$root/usr/games/brickduel" | grep -q ', stripped' || fail "the game is not stripped: $(file -b "$root/usr/games/brickduel")"
readelf -S "$root/usr/games/brickduel" | grep -q ' \.comment ' && fail "the game keeps its .comment section"

# gzip -9n: best compression, no name or time stamp (header flags 0, time 0, extra flags 2).
for gz in "$root/usr/share/man/man6/brickduel.6.gz" "$doc/changelog.gz"; do
  header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
  [ "${header:6:2}${header:8:8}${header:16:2}" = 000000000002 ] || fail "$gz is not gzip -9n: header $header"
done
zcat "$root/usr/share/man/man6/brickduel.6.gz" | cmp -s - "$(dirname "$0")/../../docs/brickduel.6" ||
  fail "the compressed manual page is not docs/brickduel.6"
zcat "$doc/changelog.gz" | head -1 | grep -qx "brickduel ($version) unstable; urgency=medium" ||
  fail "the changelog does not open with this version: $(zcat "$doc/changelog.gz" | head -1)"

# copyright: the machine-readable format, one paragraph for every file,
# the licence's own words.
copyright=$doc/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format: $(head -1 "$copyright")"
grep -qx 'Files: \*' "$copyright" && grep -qx 'License: Expat' "$copyright" || fail "copyright: $(cat "$copyright")"
licence=$(sed -n '/^Permission/,$p' "$(dirname "$0")/../../LICENSE" | tr -s ' \n' ' ')
terms=$(sed -n '/^License:/,$p' "$copyright" | sed '1d; s/^ \.$//; s/^ //' | tr -s ' \n' ' ')
[ "$terms" = "$licence" ] || fail "copyright's licence text is not LICENSE's"

# Every picture the README links to is in the package beside it.
for picture in $(grep -oE '\]\([^)]+\.png\)' "$doc/README.md" | sed 's/^](//; s/)$//'); do
  [ -f "$doc/$picture" ] || fail "the README links to $picture, which the package lacks"
done

# lintian: no errors (its warnings and notes are listed, with why they are
# kept, in packaging/debian.cmake).
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh test)"
report=$(lintian --pedantic --display-info "$deb" "$server_deb" 2>&1 | grep -v 'running with root privileges')
grep -q '^E: ' <<<"$report" && fail "lintian reports errors:"$'\n'"$report"
[ -n "$report" ] && echo "lintian (no errors):"$'\n'"$report"
echo "deb_package: ok"
