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

scratch_work missed_alarms out.log

copy_run
x_env "$work"
export SDL_AUDIODRIVER=dummy TZ=UTC

# The program's clock: the real one plus an offset read from a file at every reading.
stamp="$work/faketime"

# A first start makes task.edb; the tasks go in while the program is not running.
set_clock "2026-12-09 12:00:00"
start_faked
wait_main_window
wait_task_file
stop_program
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0100', x'173B32', '0', '0|1|'),
    (3, 0, x'0101', x'000014', '0', '0|1|');"

rings=()   # the program's time (HH:MM:SS) at which each ring window was seen

set_clock "2026-12-09 23:59:38"
start_faked
wait_main_window
sleep 2
# Midnight passes in a suspend, over both alarms.
suspend_to "2026-12-10 00:05:00"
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
quick_add "0" "0" "40"
added=$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0 AND hex(C) = '000028'")
[ "$added" = 1 ] || fail "quick add did not store the task of 00:00:40"
watch_rings 1 45
[ "${#rings[@]}" = 3 ] || fail "the task added after the clock was set back did not ring"
last=${rings[2]}
[[ "$last" > "00:00:39" ]] || fail "a ring at $last after the clock was set back: the daily alarm of 00:00:20 rang again"
echo "after the clock was set back, only the new task rang, at $last"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "missed_alarms: ok"
