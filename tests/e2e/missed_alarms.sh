#!/usr/bin/env bash
# The program's clock (libfaketime, the monotonic clock left alone) jumps across midnight
# while it runs: the once alarm of 23:59:50 and the daily alarm of 00:00:20, both jumped
# over, each ring once, in that order. Then the clock is set back before 00:00:20 and a task
# is added (which makes the program plan again): the daily alarm that has rung does not ring
# again; only the new task does.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 240 "$0" "$run"

faketime_preload missed_alarms

work=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "missed_alarms: $*"; [ -f "$work/out.log" ] && sed -n 1,40p "$work/out.log"; exit 1; }

cp -r "$run" "$work/run"
rm -f "$work/run/task.edb" "$work/run/config.ini" "$work/run/out.log"
x_env "$work"
export SDL_AUDIODRIVER=dummy TZ=UTC

# The program's clock: the real one plus an offset read from a file at every reading.
stamp="$work/faketime"
wait_main() {
    main=""
    for _ in $(seq 1 200); do
        main=$(visible "$main_title")
        [ -n "$main" ] && return 0
        sleep 0.05
    done
    fail "the main window did not appear"
}

# A first start makes task.edb; the tasks go in while the program is not running.
set_clock "2026-12-09 12:00:00"
start_faked
wait_main
for _ in $(seq 1 100); do [ -f "$work/run/task.edb" ] && break; sleep 0.05; done
[ -f "$work/run/task.edb" ] || fail "task.edb was not created"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0100', x'173B32', '0', '0|1|'),
    (3, 0, x'0101', x'000014', '0', '0|1|');"

rings=()   # the program's time (HH:MM:SS) at which each ring window was seen

set_clock "2026-12-09 23:59:38"
start_faked
wait_main
sleep 2
# Midnight passes in a jump, over both alarms.
set_clock "2026-12-10 00:05:00"
watch_rings 2 40
[ "${#rings[@]}" = 2 ] || fail "expected two late rings after the jump, saw ${#rings[@]} (${rings[*]:-})"
once_left=$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0 AND hex(C) = '173B32'")
[ "$once_left" = 0 ] || fail "the once task of 23:59:50 is still in task.edb: it did not ring first"
watch_rings 1 3
[ "${#rings[@]}" = 2 ] || fail "an alarm rang again after the late rings: ${rings[*]}"
echo "late rings seen at ${rings[*]}"

# The clock set back before 00:00:20; quick add of a once task at 00:00:40 plans again.
set_clock "2026-12-10 00:00:05"
main_geometry "$main"
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.15; }
click_at "$main" 110 $(( menu + 68 )); xdotool type --delay 40 "0"
click_at "$main" 160 $(( menu + 68 )); xdotool type --delay 40 "0"
click_at "$main" 211 $(( menu + 68 )); xdotool type --delay 40 "40"
click_at "$main" 324 $(( menu + 144 ))
added=$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0 AND hex(C) = '000028'")
[ "$added" = 1 ] || fail "quick add did not store the task of 00:00:40"
watch_rings 1 45
[ "${#rings[@]}" = 3 ] || fail "the task added after the clock was set back did not ring"
last=${rings[2]}
[[ "$last" > "00:00:39" ]] || fail "a ring at $last after the clock was set back: the daily alarm of 00:00:20 rang again"
echo "after the clock was set back, only the new task rang, at $last"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "missed_alarms: ok"
