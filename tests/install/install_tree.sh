#!/usr/bin/env bash
# The installed tree as a distribution stages it (cmake --install into a
# scratch DESTDIR under /usr): the game, the server program its --serve
# starts, its manual page, README (with the pictures it links to) and
# licence where they belong and nothing else; the manual page is valid roff
# that man shows, with every section a reader looks for; the installed game
# answers --version without a terminal, maps none of the server's
# libraries, and finds the installed server from where it lies.
# $1 the build directory, $2 the version the build was configured with.
set -uo pipefail
build=$1 version=$2
stage=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(DESTDIR="$stage/root" cmake --install "$build" --prefix /usr 2>&1) || fail "cmake --install failed: $out"
root=$stage/root

# ---- The files, and only they ----
want='usr/bin/brickduel
usr/share/doc/brickduel/LICENSE
usr/share/doc/brickduel/README.md
usr/share/doc/brickduel/docs/images/computer-duel.png
usr/share/doc/brickduel/docs/images/main-menu.png
usr/share/doc/brickduel/docs/images/round-in-play.png
usr/share/doc/brickduel/docs/images/round-result.png
usr/share/doc/brickduel/docs/images/shop.png
usr/share/doc/brickduel/docs/images/web-laptop.png
usr/share/doc/brickduel/docs/images/web-page.png
usr/share/doc/brickduel/docs/images/web-phone.png
usr/share/doc/brickduel/docs/nginx.conf
usr/libexec/brickduel/brickduel-server
usr/share/man/man6/brickduel.6'
want=$(sort <<<"$want")
# The web page, when make web built it.
if [ -f "$build/web/brickduel.wasm" ]; then
  want+=$(printf '\nusr/share/brickduel/web/%s' brickduel.js brickduel.wasm font.bin index.html)
  want=$(sort <<<"$want")
fi
have=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$have" = "$want" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$want") <(echo "$have"))"
[ -x "$root/usr/bin/brickduel" ] || fail "the game is not executable"
[ -x "$root/usr/libexec/brickduel/brickduel-server" ] || fail "the server program is not executable"
grep -q '^MIT License' "$root/usr/share/doc/brickduel/LICENSE" || fail "the licence is not the MIT licence"

# ---- The manual page ----
page=$root/usr/share/man/man6/brickduel.6
warnings=$(groff -t -man -Tutf8 -z -ww "$page" 2>&1) || fail "groff refused the manual page: $warnings"
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
shown=$(MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$page" 2>&1) || fail "man -l failed: $shown"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT 'EXIT STATUS'; do
  grep -q "^$section\$" <<<"$shown" || fail "the manual page has no $section section"
done
for word in --help --version zelkovar.prm ZELKOVAR.BIN TERM; do
  grep -qF -- "$word" <<<"$shown" || fail "the manual page does not mention $word"
done
# Every option that --help explains has an entry of its own, under a
# subsection heading that is not empty.
options=$("$root/usr/bin/brickduel" --help </dev/null | sed -nE 's/^  (--[a-z][a-z-]*).*/\1/p')
[ -n "$options" ] || fail "brickduel --help names no option"
for option in $options; do
  grep -qE -- "^ {7}$option( |\$)" <<<"$shown" || fail "the manual page has no entry for $option"
done
empty=$(awk 'heading != "" && NF { if ($0 !~ /^       [^ ]/) print heading; heading = "" } /^   [A-Z]/ { heading = $0 }' <<<"$shown")
[ -z "$empty" ] || fail "empty subsection in the manual page: $empty"
# The NAME line is what whatis and apropos index.
lexgrog "$page" 2>/dev/null | grep -q 'brickduel - ' || fail "the NAME section is not indexable: $(lexgrog "$page" 2>&1)"

# ---- The installed game answers --version ----
answer=$("$root/usr/bin/brickduel" --version </dev/null 2>&1)
status=$?
[ "$status" = 0 ] || fail "brickduel --version ended $status: $answer"
[ "$answer" = "brickduel $version" ] || fail "brickduel --version printed '$answer', expected 'brickduel $version'"

# ---- The game maps none of the server's libraries; --serve starts the server program ----
server_libraries='lib(ssh|crypto|ssl|gnutls|krb5|gssapi|pq|sqlite3|ldap)[.-]'
linked=$(ldd "$root/usr/bin/brickduel" 2>&1) || fail "ldd on the game failed: $linked"
grep -Eq "$server_libraries" <<<"$linked" && fail "the game links the server's libraries:"$'\n'"$linked"
grep -Eq 'libssh' <<<"$(ldd "$root/usr/libexec/brickduel/brickduel-server")" || fail "the server program lacks libssh"
# The installed game finds the installed server from its own path: the
# server's store-only command runs there and writes its file.
data=$stage/data
mkdir -p "$data"
answer=$("$root/usr/bin/brickduel" --serve 0 --data "$data" --export-ratings "$stage/ratings.csv" </dev/null 2>&1) ||
  fail "brickduel --serve --export-ratings ended $?: $answer"
[ -s "$stage/ratings.csv" ] || fail "the installed server wrote no ratings: $answer"

# ---- Every option --help lists is in the manual page ----
usage=$("$root/usr/bin/brickduel" --help </dev/null 2>&1) || fail "brickduel --help ended $?: $usage"
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$usage" | sort -u); do
  grep -qF -- "$option" <<<"$shown" || fail "the manual page does not document $option"
done
echo "install_tree: ok"
