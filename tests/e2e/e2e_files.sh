#!/usr/bin/env bash
# Settings that cannot be written at the end: a read-only zelkovar.prm is
# read as missing and never changed; in a read-only directory the game runs
# with the defaults and writes nothing. Either way it ends 0 with the
# terminal restored.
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
