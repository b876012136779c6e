#!/usr/bin/env bash
# Settings that cannot be written at the end: a read-only zelkovar.prm is
# read as missing and never changed; in a read-only directory the game runs
# with the defaults and writes nothing. A zelkovar.prm that is not a 3-byte
# settings file (a FIFO, a link to some other file) neither hangs the game
# nor is overwritten, and one line after the restored terminal says why.
# Either way the game ends 0 with the terminal restored.
# $1 the game, $2 the headless driver (unused).
set -uo pipefail
export LC_ALL=C.UTF-8
GAME=$1

# The read-only directory is a read-only tmpfs. As root, the test runs in a
# mount namespace of its own, so the mount never outlives it.
if [ -z "${E2E_FILES_NS:-}" ] && [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
  E2E_FILES_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib_tmux.sh"
source "$(dirname "$0")/lib_game.sh"

MOUNTED=()
files_cleanup() {
  local m
  tmx kill-server 2>/dev/null  # its shell may still stand in the mount
  for m in "${MOUNTED[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do umount "$m" 2>/dev/null && break; sleep 0.2; done
  done
  e2e_cleanup
}
trap files_cleanup EXIT

# options_show MUSIC SOUND MONITOR: the options menu's three values, as
# patterns for the start of each value (more items may follow on its line).
options_show() {
  press o
  wait_for_screen 'Options Menu' 5 || fail "no options menu"
  wait_for_screen "^ +Game Music: +$1" 5 || fail "game music is not $1"
  wait_for_screen "^ +Sound +$2" 5 || fail "sound is not $2"
  wait_for_screen "^ +Monitor Mode +$3" 5 || fail "monitor mode is not $3"
}

# change_and_leave NAME: switches game music and sound, leaves the options,
# then the program through X.
change_and_leave() {
  press g
  press s
  wait_for_screen '^ +Sound +Off' 5 || fail "$1: S did not switch sound off"
  press e
  wait_for_screen "$MENU_PATTERN" 5 || fail "$1: no main menu"
  leave_game "$1"
}

tmux_start

# ---- A read-only settings file (no write permission bits) ----
dir="$E2E_DIR/readonly_file"
mkdir -p "$dir"
printf '\000\000\000' >"$dir/zelkovar.prm"
chmod 444 "$dir/zelkovar.prm"
cp -p "$dir/zelkovar.prm" "$E2E_DIR/readonly_file.original"
game_start readonly_file "$dir"
intro_to_menu
options_show 'On( |$)' 'On( |$)' Color  # read as missing: the defaults
change_and_leave readonly_file
cmp -s "$dir/zelkovar.prm" "$E2E_DIR/readonly_file.original" || fail "the read-only file changed"
[ "$(stat -c %a "$dir/zelkovar.prm")" = 444 ] || fail "the read-only file's mode changed"
check_dir_holds "$dir" zelkovar.prm

# note_shown TEXT: the note is on the normal screen after the game, whole on
# one line, so it was printed after the terminal was restored.
note_shown() {
  wait_for_screen "^Brickduel: settings not saved: $1\$" 5 || fail "no one-line note '$1' after the game"
}

# ---- A FIFO named zelkovar.prm: never waited on ----
dir="$E2E_DIR/fifo"
mkdir -p "$dir"
mkfifo "$dir/zelkovar.prm"
game_start fifo "$dir"
intro_to_menu
options_show 'On( |$)' 'On( |$)' Color  # not a file: the defaults
change_and_leave fifo
[ -p "$dir/zelkovar.prm" ] || fail "the FIFO was replaced"
check_dir_holds "$dir" zelkovar.prm
note_shown 'zelkovar\.prm is a FIFO, not a file'

# ---- A link to some other file: read, but never overwritten ----
dir="$E2E_DIR/link"
mkdir -p "$dir"
printf 'precious data\n' >"$E2E_DIR/victim.txt"
cp -p "$E2E_DIR/victim.txt" "$E2E_DIR/victim.original"
ln -s ../victim.txt "$dir/zelkovar.prm"
game_start link "$dir"
intro_to_menu
options_show 'On( |$)' 'On( |$)' Mono  # its first bytes "pre"
change_and_leave link
cmp -s "$E2E_DIR/victim.txt" "$E2E_DIR/victim.original" || fail "the link's target changed: $(od -c "$E2E_DIR/victim.txt")"
[ -L "$dir/zelkovar.prm" ] || fail "the link was replaced"
check_dir_holds "$dir" zelkovar.prm
note_shown 'zelkovar\.prm is 14 bytes long, not 3'

# ---- A read-only directory ----
ro="$E2E_DIR/readonly_dir"
mkdir -p "$ro"
if mount -t tmpfs -o size=64k,mode=755 brickduel-e2e "$ro" 2>/dev/null; then
  MOUNTED+=("$ro")
  if mount -o remount,ro "$ro" 2>/dev/null && ! touch "$ro/probe" 2>/dev/null; then
    # Empty: the defaults, and nothing can be created at the end.
    game_start readonly_dir "$ro"
    intro_to_menu
    options_show 'On( |$)' 'On( |$)' Color
    change_and_leave readonly_dir
    check_dir_holds "$ro"

    # Holding a settings file with write bits: it cannot be opened for
    # writing, so it counts as missing and stays as it was.
    mount -o remount,rw "$ro"
    printf '\000\000\000' >"$ro/zelkovar.prm"
    cp -p "$ro/zelkovar.prm" "$E2E_DIR/readonly_dir.original"
    mount -o remount,ro "$ro"
    game_start readonly_dir_file "$ro"
    intro_to_menu
    options_show 'On( |$)' 'On( |$)' Color
    change_and_leave readonly_dir_file
    cmp -s "$ro/zelkovar.prm" "$E2E_DIR/readonly_dir.original" || fail "the file in the read-only directory changed"
    check_dir_holds "$ro" zelkovar.prm
  else
    echo "e2e_files: SKIPPED the read-only directory: the tmpfs could not be made read-only"
  fi
else
  echo "e2e_files: SKIPPED the read-only directory: cannot mount a tmpfs here (not root, or no mount rights)"
fi

echo "e2e_files: ok"
