#!/usr/bin/env bash
# Runs the benchmarks and prints one table: Brickduel in a round beside
# vitetris's two-player mode (measured the same way in the same run), with
# the ratio and the target. Not part of the tests.
# Usage: bench/run.sh BUILD_DIR [IDLE_SECONDS] [KEYS]
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
IDLE_SECONDS=${2:-20}
KEYS=${3:-100}
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/brickduel-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

for tool in tmux python3 bc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$BUILD/brickduel" ] || { echo "bench: $BUILD/brickduel is not built" >&2; exit 1; }

# step NAME OUT COMMAND...: one benchmark step, its output to OUT. A step
# that cannot run (a program missing, a failure) is named at once and again
# at the end, and fails the whole run: a table with gaps is never a pass.
FAILED=()
step() {
  local name=$1 out=$2
  shift 2
  if [ "${1#"$BUILD"/}" != "$1" ] && [ ! -x "$1" ]; then
    echo "bench: step $name cannot run: $1 is not built" >&2
    FAILED+=("$name")
    return 1
  fi
  "$@" >"$out" || { echo "bench: step $name failed (exit $?)" >&2; FAILED+=("$name"); return 1; }
}

echo "bench: a round left alone for ${IDLE_SECONDS} s, then ${KEYS} keys, for brickduel and vitetris..." >&2
step round_bench "$OUT/round" bash "$HERE/round_bench.sh" "$BUILD" "$IDLE_SECONDS" "$KEYS"
echo "bench: recordings (size, replay CPU, export)..." >&2
step record_bench "$OUT/record" bash "$HERE/record_bench.sh" "$BUILD" "$IDLE_SECONDS"
echo "bench: network play on loopback: a local round, then a hosted one with a remote player and 8 watchers..." >&2
step net_bench "$OUT/net" bash "$HERE/net_bench.sh" "$BUILD" "$IDLE_SECONDS" "$KEYS"
echo "bench: code guessing from 70 loopback addresses against a hosting game..." >&2
step net_guess "$OUT/guess" bash "$HERE/net_guess.sh" "$BUILD" "$IDLE_SECONDS"
echo "bench: the web page in chromium: weight, first page, an idle round, keys..." >&2
step web_bench "$OUT/web" bash "$HERE/web_bench.sh" "$BUILD" "$IDLE_SECONDS" "$KEYS"
echo "bench: the page's sizes and hands: a laptop's window, a phone's, key, tap and gamepad to the canvas..." >&2
step web_hands "$OUT/hands" node "$HERE/web_hands.js" "$BUILD/web" 60
echo "bench: the public server: ${SERVER_MATCHES:=200} matches of computers at once, each watched..." >&2
step server_load "$OUT/server" "$BUILD/server_load" "$SERVER_MATCHES" 20 20
echo "bench: kept games: storage a game-hour, the server's CPU recording 200 matches..." >&2
step kept_bench "$OUT/kept" bash "$HERE/kept_bench.sh" "$BUILD"
echo "bench: seeking in a two-hour recording..." >&2
step seek_bench "$OUT/seek" bash "$HERE/seek_bench.sh" "$BUILD"
echo "bench: the server's port over TLS: handshakes beside plain accepts..." >&2
step tls_door "$OUT/tls" "$BUILD/tls_door" 1000
step headless_round "$OUT/headless" "$BUILD/headless_round" 20
step servicemusic "$OUT/servicemusic" "$BUILD/servicemusic_bench"
echo "bench: gamepads in the terminal: button to key, CPU waiting with a pad..." >&2
step pad_bench "$OUT/pad" "$BUILD/pad_bench" 100 10

# field NAME KEY [N]: the N-th word after KEY on program NAME's line.
field() {
  awk -v n="$1" -v k="$2" -v i="${3:-1}" '$2 == n { for (f = 3; f <= NF; f++) if ($f == k) print $(f + i) }' "$OUT/round"
}
ratio() { [ -n "$1" ] && [ -n "$2" ] && [ "$2" != - ] && awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }' || echo -; }
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { if (v == "" || v == "-" || t == "" || t == "-") print "?"; else if ((op == "<=" && v + 0 <= t + 0) || (op == "<" && v + 0 < t + 0) || (op == ">=" && v + 0 >= t + 0)) print "ok"; else print "MISSED" }'; }

b_cpu=$(field brickduel cpu_percent); v_cpu=$(field vitetris cpu_percent)
q_cpu=$(field quiet cpu_percent)
b_bps=$(field brickduel bytes_per_s); v_bps=$(field vitetris bytes_per_s)
b_max=$(field brickduel max_1s); v_max=$(field vitetris max_1s)
b_lat=$(field brickduel latency_ms); v_lat=$(field vitetris latency_ms)
b_p90=$(field brickduel latency_ms 2); v_p90=$(field vitetris latency_ms 2)
b_mem=$(field brickduel vmhwm_kib); v_mem=$(field vitetris vmhwm_kib)
b_mib=$([ -n "$b_mem" ] && awk -v k="$b_mem" 'BEGIN { printf "%.2f", k / 1024 }')
v_mib=$([ -n "$v_mem" ] && awk -v k="$v_mem" 'BEGIN { printf "%.2f", k / 1024 }')
speed=$(awk '/x real time/ { sub("x", "", $2); print $2 }' "$OUT/headless" 2>/dev/null)
music_ns=$(awk '/servicemusic_ns_per_call/ { print $2 }' "$OUT/servicemusic" 2>/dev/null)
pad_med=$(awk '$1 == "pad_key_ms" { print $2 }' "$OUT/pad" 2>/dev/null)
pad_p90=$(awk '$1 == "pad_key_ms" { print $3 }' "$OUT/pad" 2>/dev/null)
pad_cpu=$(awk '$1 == "pad_idle_cpu_percent" { print $2 }' "$OUT/pad" 2>/dev/null)
pad_none=$(awk '$1 == "pad_idle_cpu_percent" { print $3 }' "$OUT/pad" 2>/dev/null)

rec() { awk -v k="$1" -v i="${2:-1}" '{ for (f = 2; f <= NF; f++) if ($f == k) print $(f + i) }' "$OUT/record"; }
r_size=$(rec size_kib_per_min 2); r_live=$(rec live); r_rec=$(rec live_recording); r_replay=$(rec replay)
r_export=$(rec export_10min_s)

echo
echo "| measure | brickduel | vitetris -mode 2 | ratio | target | |"
echo "|---|---|---|---|---|---|"
echo "| idle CPU in a round, % of one core over ${IDLE_SECONDS} s | $b_cpu | $v_cpu | $(ratio "$b_cpu" "$v_cpu") | <= vitetris and <= 0.1 | $(verdict "$b_cpu" "$v_cpu" "<=") / $(verdict "$b_cpu" 0.1 "<=") |"
echo "| the same with the game music off | $q_cpu | $v_cpu | $(ratio "$q_cpu" "$v_cpu") | <= vitetris and <= 0.1 | $(verdict "$q_cpu" "$v_cpu" "<=") / $(verdict "$q_cpu" 0.1 "<=") |"
echo "| terminal output in a round, bytes/s | $b_bps | $v_bps | $(ratio "$b_bps" "$v_bps") | <= vitetris | $(verdict "$b_bps" "$v_bps" "<=") |"
echo "| most output in any 1 s of the round, bytes | $b_max | $v_max | $(ratio "$b_max" "$v_max") | <= 2048 (no full repaint) | $(verdict "$b_max" 2048 "<=") |"
echo "| key to screen, ms median (p90) | $b_lat ($b_p90) | $v_lat ($v_p90) | $(ratio "$b_lat" "$v_lat") | < 5 | $(verdict "$b_lat" 5 "<") |"
echo "| peak memory (VmHWM) of a local game, MiB | $b_mib | $v_mib | $(ratio "$b_mib" "$v_mib") | < 5 | $(verdict "$b_mib" 5 "<") |"
echo "| headless round play, virtual s per real s | ${speed:--}x | | | >= 500x | $(verdict "$speed" 500 ">=") |"
echo "| ServiceMusic while a Note sounds, ns a call | ${music_ns:--} | | | < 100 | $(verdict "$music_ns" 100 "<") |"
echo "| gamepad button to the key the game reads, ms median (p90) | ${pad_med:--} (${pad_p90:--}) | | | < 16.7 | $(verdict "$pad_med" 16.7 "<") |"
echo "| CPU waiting for keys with a polled gamepad connected (SDL's virtual one, looked at every 4 ms; a real pad wakes the game only when it reports; no pad: ${pad_none:--}), % of one core | ${pad_cpu:--} | | | - | |"
echo "| recording size, active two-player round, KiB a minute (with 1 s flushes) | ${r_size:--} | | | < 20 | $(verdict "$r_size" 20 "<") |"
echo "| replay CPU at 1x, % of one core (live round: ${r_live:--}, recording it: ${r_rec:--}) | ${r_replay:--} | | | <= live round | $(verdict "$r_replay" "$r_live" "<=") |"
echo "| export of a 10-minute recording, s | ${r_export:--} | | | < 1 | $(verdict "$r_export" 1 "<") |"

# ---- The computer player (bench/bot_*) ------------------------------------------------
echo >&2
echo "bench: the computer player: planner speed, solo strength, the ladder, CPU in a round..." >&2
step bot_speed "$OUT/bot_speed" "$BUILD/bot_speed"
step bot_solo "$OUT/bot_solo" "$BUILD/bot_solo" --seeds 100 --pieces 10000 --level expert --preview 1
step bot_ladder "$OUT/bot_ladder" "$BUILD/bot_ladder" --games 400
# The same ladder on seeds it was not tuned on: every pair inside the target on both.
step bot_ladder_fresh "$OUT/bot_ladder_fresh" "$BUILD/bot_ladder" --games 400 --seeds 100001
step bot_cpu "$OUT/bot_cpu" bash "$HERE/bot_cpu.sh" "$BUILD"
bot_field() { awk -v n="$1" '$1 == "computer_cpu" && $2 == n { print $4 }' "$OUT/bot_cpu"; }
idle_round=$(bot_field idle)
echo
echo "| computer player | measured | target | |"
echo "|---|---|---|---|"
rate=$(awk '/placements judged a second/ { for (f = 1; f <= NF; f++) if ($f == "placements") print $(f - 1) }' "$OUT/bot_speed" 2>/dev/null)
longest=$(awk '/longest/ { for (f = 1; f <= NF; f++) if ($f == "longest") print $(f + 1) }' "$OUT/bot_speed" 2>/dev/null)
solo=$(awk '/rows a piece/ { for (f = 1; f <= NF; f++) if ($f == "rows") print $(f - 1) }' "$OUT/bot_solo" 2>/dev/null)
lost=$(awk '/seeds lost/ { for (f = 1; f <= NF; f++) if ($f == "seeds" && $(f + 1) == "lost") print $(f - 1) }' "$OUT/bot_solo" 2>/dev/null)
echo "| placements judged a second, one piece | ${rate:--} | >= 20000 | $(verdict "$rate" 20000 ">=") |"
echo "| longest Expert decision with the preview, ms | ${longest:--} | < 2 | $(verdict "$longest" 2 "<") |"
echo "| solo rows a piece, Expert, 100 seeds of 10000 pieces | ${solo:--} | >= 0.39 | $(verdict "$solo" 0.39 ">=") |"
echo "| solo seeds lost | ${lost:--} | 0 | $(verdict "$lost" 0 "<=") |"
for level in easy normal hard expert; do
  cpu=$(bot_field "$level"); person=$(bot_field "person_$level")
  keys=$(awk -v n="$level" '$1 == "computer_keys" && $2 == n { print $4 }' "$OUT/bot_cpu")
  echo "| CPU in a round with the computer ($level) at player 2 / a person pressing its ${keys:--} keys a second there, % of a core (nobody at the keys: ${idle_round:--}) | ${cpu:--} / ${person:--} = x$(ratio "$cpu" "$person") | <= 1.5 | $(verdict "$(ratio "$cpu" "$person")" 1.5 "<=") |"
done
echo
cat "$OUT/bot_ladder" 2>/dev/null
echo
cat "$OUT/bot_ladder_fresh" 2>/dev/null

# nfield NAME KEY [N]: the N-th word after KEY on net_bench's NAME line.
nfield() {
  awk -v n="$1" -v k="$2" -v i="${3:-1}" '$2 == n { for (f = 3; f <= NF; f++) if ($f == k) print $(f + i) }' "$OUT/net"
}
n_lat=$(awk '$2 == "latency_ms" { print $3 }' "$OUT/net")
n_p99=$(awk '$2 == "latency_ms" { print $4 }' "$OUT/net")
l_lat=$(awk '$2 == "local_latency_ms" { print $3 }' "$OUT/net")
l_p99=$(awk '$2 == "local_latency_ms" { print $4 }' "$OUT/net")
n_local_cpu=$(nfield local cpu_percent); n_host_cpu=$(nfield hosted cpu_percent)
n_term_idle=$(nfield hosted terminal_idle); n_view_idle=$(nfield hosted viewer_idle)
n_term_play=$(nfield hosted terminal_play); n_view_play=$(nfield hosted viewer_play)
r_idle=$(ratio "$n_view_idle" "$n_term_idle"); r_play=$(ratio "$n_view_play" "$n_term_play")
r_cpu=$(ratio "$n_host_cpu" "$n_local_cpu")

echo
echo "| network play on loopback | measured | target | |"
echo "|---|---|---|---|"
echo "| a remote key to the remote screen, ms median (p99) | ${n_lat:--} (${n_p99:--}) | median < 5 | $(verdict "$n_lat" 5 "<") |"
echo "| a key to the local screen in the same run, ms median (p99) | ${l_lat:--} (${l_p99:--}) | | |"
echo "| bytes/s to one viewer / to the host's terminal, idle round | ${n_view_idle:--} / ${n_term_idle:--} = $r_idle | <= 1.2 | $(verdict "$r_idle" 1.2 "<=") |"
echo "| the same while both players play | ${n_view_play:--} / ${n_term_play:--} = $r_play | <= 1.2 | $(verdict "$r_play" 1.2 "<=") |"
echo "| host CPU, 1 remote player + 8 watchers / idle local round, % of a core | ${n_host_cpu:--} / ${n_local_cpu:--} = $r_cpu | <= 2 | $(verdict "$r_cpu" 2 "<=") |"

# gfield NAME KEY: the word after KEY on net_guess's NAME line.
gfield() { awk -v n="$1" -v k="$2" '$2 == n { for (f = 3; f <= NF; f++) if ($f == k) print $(f + 1) }' "$OUT/guess"; }
g_answers=$(gfield waiting answers_per_s); g_hellos=$(gfield inferring hellos_per_s)
g_friend_w=$(gfield waiting friend_ms); g_friend_i=$(gfield inferring friend_ms)
g_cpu=$(gfield inferring host_cpu_percent)
echo "| wrong codes answered a second, 70 addresses guessing | ${g_answers:--} | <= 10 + bursts | $(verdict "$g_answers" 11 "<=") |"
echo "| codes compared a second (a guesser who takes no welcome for no) | ${g_hellos:--} | (2^79 of them take ~10^12 years) | |"
echo "| the friend's right code meanwhile, ms to the welcome | ${g_friend_w:--} / ${g_friend_i:--} | < 1000 | $(verdict "${g_friend_i%%[!0-9]*}" 1000 "<") |"
echo "| host CPU under the guessing, % of a core | ${g_cpu:--} | | |"
# ---- The web page (bench/web_bench.sh) ---------------------------------------------------
wfield() { awk -v k="$1" -v i="${2:-1}" '$1 == "web" { for (f = 2; f <= NF; f++) if ($f == k) print $(f + i) }' "$OUT/web"; }
w_kib=$(wfield weight_kib); w_first=$(wfield first_page_ms); w_ready=$(wfield ready_ms)
w_cpu=$(wfield idle_cpu_percent); w_frames=$(wfield frames); w_empty=$(wfield empty_frames)
w_menu=$(wfield menu_frames_5s); w_key=$(wfield key_to_canvas_ms); w_key90=$(wfield key_to_canvas_ms 2)
w_base=$(wfield browser_idle_cpu_percent)
w_empty_page=$(wfield empty_page_cpu_percent); w_window=$(wfield window_s); w_wakes=$(wfield wakes_30s)
w_points=$([ -n "$w_cpu" ] && [ -n "$w_empty_page" ] && awk -v a="$w_cpu" -v b="$w_empty_page" 'BEGIN { printf "%.2f", a - b }')
w_ratio=$(ratio "$w_cpu" "$b_cpu")
echo
echo "| the web page in chromium, loopback | measured | target | |"
echo "|---|---|---|---|"
echo "| page weight (wasm + js + font + html, gzip), KiB | ${w_kib:--} | < 500 | $(verdict "$w_kib" 500 "<") |"
echo "| navigation to the first drawn page, ms median of 5 (ready for the key: ${w_ready:--}) | ${w_first:--} | < 300 | $(verdict "$w_first" 300 "<") |"
echo "| CPU of the browser's processes, idle round, % of a core / the terminal game's (the browser with the start line alone: ${w_base:--}) | ${w_cpu:--} / ${b_cpu:--} = x$w_ratio | <= 10x | $(verdict "$w_ratio" 10 "<=") |"
echo "| the same with the game music on, less an empty page in the same browser, points of a core (${w_window:--} s windows) | ${w_cpu:--} - ${w_empty_page:--} = ${w_points:--} | <= 0.5 | $(verdict "$w_points" 0.5 "<=") |"
echo "| the program's wakes (returns to the browser) in 30 s of that round | ${w_wakes:--} | at the game's own pace | |"
echo "| pages drawn in the idle round (all with a change: empty ones ${w_empty:--}); in 5 s of the idle menu | ${w_frames:--}; ${w_menu:--} | none unchanged; 0 | $(verdict "$w_empty" 0 "<=") / $(verdict "$w_menu" 0 "<=") |"
echo "| key event to canvas drawn, ms median (p90) | ${w_key:--} (${w_key90:--}) | < 16.7 | $(verdict "$w_key" 16.7 "<") |"
hfield() { awk -v k="$1" -v i="${2:-1}" '$1 == "hands" { for (f = 2; f <= NF; f++) if ($f == k) print $(f + i) }' "$OUT/hands"; }
h_width=$(hfield laptop_screen_css_px); h_fits=$(hfield phone_fits); h_phone=$(hfield screen)
echo "| the screen's width at 1366x768 (legend under it), CSS px | ${h_width:--} | >= 1000 | $(verdict "$h_width" 1000 ">=") |"
echo "| a phone in landscape (844x390 at 3x): screen and touch buttons side by side (screen ${h_phone:--}) | ${h_fits:--} | 1 | $(verdict "$h_fits" 1 ">=") |"
for kind in key tap gamepad; do
  h=$(hfield ${kind}_to_canvas_ms); h90=$(hfield ${kind}_to_canvas_ms 2)
  echo "| ${kind} (press through the page's hands) to canvas drawn, ms median (p90) | ${h:--} (${h90:--}) | < 16.7 | $(verdict "$h" 16.7 "<") |"
done

# ---- A newcomer against the computer's levels (bench/rating_newcomer.cpp) --------------
echo >&2
echo "bench: games until a newcomer's deviation is under 100..." >&2
echo
step rating_newcomer "$OUT/newcomer" "$BUILD/rating_newcomer" && sed 's/^/    /' "$OUT/newcomer"

# ---- The ratings store (bench/store_bench.sh) ------------------------------------------
echo >&2
echo "bench: the ratings store: results written a second on SQLite and on PostgreSQL..." >&2
step store_bench "$OUT/store" bash "$HERE/store_bench.sh" "$BUILD"
# sfield DATABASE BATCH [KEY]: results a second (or the slowest call's ms).
sfield() { awk -v d="$1" -v b="$2" -v k="${3:-}" '$1 == "store_results_per_s" && $2 == d && $3 == b { print (k == "" ? $4 : $6) }' "$OUT/store"; }
flushes=$(awk '$1 == "disk_flushes_per_s" { printf "%.0f", $2 }' "$OUT/store")
echo
echo "| ratings store: results written a second (this disk: ${flushes:--} flushes a second) | measured | target | |"
echo "|---|---|---|---|"
for database in sqlite postgresql; do
  for batch in 1 50; do
    rate=$(sfield "$database" "$batch"); slowest=$(sfield "$database" "$batch" slowest)
    what=$([ "$batch" = 1 ] && echo "a result a transaction" || echo "$batch results a transaction")
    echo "| $database, $what (slowest call ${slowest:--} ms) | ${rate:--} | >= 1000 | $(verdict "$rate" 1000 ">=") |"
  done
done

# ---- The public server: the ssh door (bench/ssh_bytes.sh) -----------------------------
echo >&2
echo "bench: the server's ssh door beside a native client in the same match..." >&2
step ssh_bytes "$OUT/ssh" bash "$HERE/ssh_bytes.sh" "$BUILD" "$IDLE_SECONDS"
s_ssh=$(awk '$1 == "ssh" { print $3 }' "$OUT/ssh"); s_native=$(awk '$1 == "ssh" { print $5 }' "$OUT/ssh")
s_ratio=$(ratio "$s_ssh" "$s_native")
echo
echo "| the public server | measured | target | |"
echo "|---|---|---|---|"
echo "| bytes/s to an ssh player / to a native player, same match | ${s_ssh:--} / ${s_native:--} = $s_ratio | <= 1.3 | $(verdict "$s_ratio" 1.3 "<=") |"

srv() { awk -v k="$1" -v i="${2:-1}" '{ for (f = 1; f < NF; f++) if ($f == k) print $(f + i) }' "$OUT/server" 2>/dev/null; }
s_cpu=$(srv server_cpu_percent_per_match); s_own=$(srv server_process_cpu_percent_per_match)
s_pss=$(srv server_pss_mib_per_match); s_late=$(srv late_percent); s_first=$(srv median); s_max=$(srv max)
echo
echo "| public server, ${SERVER_MATCHES:-200} matches of computers (Normal), one watcher each | measured | target | |"
echo "|---|---|---|---|"
echo "| CPU a match, server and match process, % of a core (the server's own part) | ${s_cpu:--} (${s_own:--}) | < 0.5 | $(verdict "$s_cpu" 0.5 "<") |"
echo "| memory a match, proportional set size, MiB | ${s_pss:--} | < 6 | $(verdict "$s_pss" 6 "<") |"
echo "| frames later than 100 ms after the quickest, % | ${s_late:--} | < 0.1 | $(verdict "$s_late" 0.1 "<") |"
echo "| lobby to a quick match's first frame, ms median (max) | ${s_first:--} (${s_max:--}) | < 50 | $(verdict "$s_first" 50 "<") |"
f_answer=$(srv flood_answer_ms); f_quiet=$(srv quiet_answer_ms)
f_late=$(srv flood_frame_late_max_ms); f_qlate=$(srv quiet_frame_late_max_ms)
echo "| lobby key flood (16 connections, one address): another person's key answered, ms median (no flood) | ${f_answer:--} (${f_quiet:--}) | < 50 | $(verdict "$f_answer" 50 "<") |"
echo "| lobby key flood: a live match's frames, latest after the quickest, ms (no flood) | ${f_late:--} (${f_qlate:--}) | < 100 | $(verdict "$f_late" 100 "<") |"

# ---- A remote player far away: its own moves at once (bench/predict_bench.sh) -------------
echo >&2
echo "bench: a remote player through the delaying relay at 0, 50, 150 and 300 ms round trip..." >&2
bash "$HERE/predict_bench.sh" "$BUILD" 40 30 0 50 150 300 >"$OUT/predict" || echo "bench: predict_bench failed" >&2
pfield() { awk -v r="$1" -v k="$2" -v i="${3:-1}" '$4 == r { for (f = 5; f <= NF; f++) if ($f == k) print $(f + i) }' "$OUT/predict"; }
echo
echo "| a remote native player, through the relay | measured | target | |"
echo "|---|---|---|---|"
for rtt in 0 50 150 300; do
  med=$(pfield "$rtt" key_ms); p90=$(pfield "$rtt" key_ms 2)
  echo "| own key to own piece on screen at $rtt ms round trip, ms median (p90) | ${med:--} (${p90:--}) | < 16.7 | $(verdict "$p90" 16.7 "<") |"
done
pred=$(pfield 150 predicted); corr=$(pfield 150 corrected); equal=$(pfield 150 final_equal)
share=$([ -n "$pred" ] && awk -v c="$corr" -v p="$pred" 'BEGIN { if (p > 0) printf "%.2f", 100 * c / p; else print "-" }')
echo "| moves shown ahead and then corrected at 150 ms, % ($corr of $pred; final page equal to the host's: ${equal:--}) | ${share:--} | < 1 | $(verdict "$share" 1 "<") |"
pb=$(pfield 150 player_bytes); wb=$(pfield 150 watcher_bytes)
over=$([ -n "$pb" ] && awk -v a="$pb" -v b="$wb" 'BEGIN { if (b > 0) printf "%.1f", 100 * (a - b) / b; else print "-" }')
echo "| bytes to the player (frames and piece reports) beside a watcher's (frames), % more | ${over:--} ($pb / $wb) | < 10 | $(verdict "$over" 10 "<") |"

kept() { awk -v k="$1" -v i="${2:-1}" '{ for (f = 2; f <= NF; f++) if ($f == k) print $(f + i) }' "$OUT/kept" 2>/dev/null; }
k_more=$(kept more_percent)
echo
echo "| kept games | measured | target | |"
echo "|---|---|---|---|"
echo "| storage a game-hour, bytes: Normal pair / Expert pair | $(kept normal) / $(kept expert) | (reported) | |"
echo "| server CPU a match with every match recorded / not, % of a core | $(kept keep) / $(kept nokeep) (+${k_more:--} %) | < +10 % | $(verdict "$k_more" 10 "<") |"
seekf() { awk -v k="$1" '{ for (f = 2; f < NF; f++) if ($f == k) { print $(f + 1); exit } }' "$OUT/seek" 2>/dev/null; }
echo "| seeking in a two-hour recording, ms: median / p99 / worst of 200 | $(seekf median) / $(seekf p99) / $(seekf max) | < 50 | $(verdict "$(seekf max)" 50 "<") |"
echo "| peak memory seeking, KiB: two hours / ten minutes | $(seekf two_hours) / $(seekf ten_minutes) | the same (length not in it) | |"
echo "| a cut-short two-hour recording's seek points found by reading, ms | $(seekf scan_cut_ms) | (reported) | |"
tls() { awk -v n="$1" -v k="$2" '$1 == n { for (f = 2; f < NF; f++) if ($f == k) print $(f + 1) }' "$OUT/tls" 2>/dev/null; }
t_rate=$(tls tls_handshake per_s); t_cpu=$(tls tls_handshake door_cpu_us_per_connection)
p_rate=$(tls plain_accept per_s); p_cpu=$(tls plain_accept door_cpu_us_per_connection)
echo
echo "| the game's port over TLS (one client, one connection after another, loopback) | TLS handshake | plain accept |"
echo "|---|---|---|"
echo "| connections a second | ${t_rate:--} | ${p_rate:--} |"
echo "| the door's CPU a connection, microseconds | ${t_cpu:--} | ${p_cpu:--} |"
if [ "${#FAILED[@]}" -gt 0 ]; then
  echo >&2
  echo "bench: FAILED: these steps could not run, so their rows above are empty: ${FAILED[*]}" >&2
  exit 1
fi
