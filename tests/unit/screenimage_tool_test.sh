#!/usr/bin/env bash
# The screen-image compiler: the shipped picture compiles to 8002 bytes with
# the marks the shop needs, and each kind of malformed picture is refused with
# a message naming the line and a non-zero exit.
# Usage: screenimage_tool_test.sh SCREENIMAGE ART
set -u
tool=$1
art=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- the real picture ----------------------------------------------------------
if ! "$tool" "$art" "$work/ok.bin" "$work/ok.cpp" BuiltInShopImage 2>"$work/err"; then
  fail "shipped picture refused: $(cat "$work/err")"
else
  size=$(stat -c %s "$work/ok.bin")
  [ "$size" = 8002 ] || fail "image is $size bytes, not 8002"
  grep -q 'extern const uint8_t BuiltInShopImage\[8002\]' "$work/ok.cpp" || fail "source lacks the symbol"
  # Character byte of (column, line): offset 2 * ((line - 1) * 80 + column - 1).
  byte_at() { od -An -tu1 -j $((2 * (($2 - 1) * 80 + $1 - 1))) -N1 "$work/ok.bin" | tr -d ' '; }
  marks=""
  for column in 32 33 34 35 36 47 48 49; do marks="$marks $(byte_at $column 24)"; done
  [ "$marks" = " 83 115 78 102 70 254 4 33" ] || fail "status marks on line 24 are:$marks"
  for column in 21 22 23; do
    [ "$(byte_at $column 24)" = 32 ] || fail "column $column of line 24 is not blank"
    [ "$(byte_at $column 25)" = 32 ] || fail "column $column of line 25 is not blank"
  done
fi

# --- malformed pictures ------------------------------------------------------------
# Each case: a sed edit applied to the real picture and the text the message
# must contain.
expect_refusal() {
  local name=$1 edit=$2 wanted=$3
  sed "$edit" "$art" >"$work/$name.txt"
  if "$tool" "$work/$name.txt" "$work/$name.bin" "$work/$name.cpp" Sym 2>"$work/$name.err"; then
    fail "$name: accepted"
  elif ! grep -q -- "$wanted" "$work/$name.err"; then
    fail "$name: message was: $(cat "$work/$name.err")"
  fi
}
first_char_line=$(grep -n '^@characters' "$art" | cut -d: -f1)
first_colour_line=$(grep -n '^@colours' "$art" | cut -d: -f1)
legend_line=$(grep -n '^@legend' "$art" | cut -d: -f1)
c3=$((first_char_line + 24))  # a status line, which ends in blanks
k5=$((first_colour_line + 5))

expect_refusal short_row "${c3}s/ |\$/|/" ":$c3: expected 80 cells between the '|', found 79"
expect_refusal no_bar "${c3}s/|\$//" ":$c3: a picture line must start and end with '|'"
expect_refusal foreign_glyph "${c3}s/ |\$/€|/" ":$c3: column 80: glyph U+20AC is not in code page 437"
expect_refusal unknown_colour "${k5}s/^|./|?/" ":$k5: column 1: colour letter not in the legend"
expect_refusal missing_line "$((first_char_line + 25))d" "@characters has only 24 of its 25 lines"
expect_refusal bad_foreground "$((legend_line + 1))s/^\\(.\\) *[0-9]*/\\1 16/" ":$((legend_line + 1)): foreground must be 0 to 15"
expect_refusal bad_background "$((legend_line + 1))s/^\\(. *[0-9]*\\) *[0-9]*/\\1 8/" ":$((legend_line + 1)): background must be 0 to 7"
expect_refusal bad_cursor 's/^@cursor.*/@cursor 81 1/' "@cursor needs a column 1-80 and a line 1-25"
expect_refusal stray_text '$a\stray words' "unexpected text outside a section"
expect_refusal no_colours "${first_colour_line},\$d" "@colours needs 25 lines, found 0"

if ! "$tool" "$work/does-not-exist.txt" "$work/x.bin" "$work/x.cpp" Sym 2>/dev/null; then :; else
  fail "a missing picture was accepted"
fi

[ $failures = 0 ] && echo "screenimage: all cases passed"
exit $((failures > 0))
