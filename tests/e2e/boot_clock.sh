#!/usr/bin/env bash
# The real program under a wall clock moved by libfaketime and a boot clock moved by the
# test's own preload. The kernel announces neither move, so each jump comes a moment before a
# timer the program has armed, which makes it look at the clock.
# 1. Started on Monday 09:00 (a stale clock before the network time arrives) and set to
#    Wednesday 09:01 a moment later: nothing of Monday or Tuesday rings, nor Wednesday's 09:00:10.
# 2. Started on Wednesday 11:59:55 and suspended until 12:00:30 (the boot clock moves too):
#    the daily 12:00 rings late, once.
# 3. `--add` for a second that has just passed says tomorrow, and nothing rings now.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 240 "$0" "$run"
faketime_preload boot_clock
scratch_work boot_clock out.log
x_env "$work"
export SDL_AUDIODRIVER=dummy TZ=UTC
stamp="$work/faketime"
rings=()   # the program's time (UTC, HH:MM:SS) at which each ring window was seen

fresh_faked_run "2026-12-07 08:59:58"
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'010200010000000000', x'0A0000', '0', '0|1|'),
    (3, 0, x'0101', x'0C0000', '0', '0|1|'),
    (4, 0, x'0100', x'0F0000', '0', '0|1|'),
    (5, 0, x'0101', x'09000A', '0', '0|1|');"

# 1.
set_clock "2026-12-07 08:59:58"
start_faked
wait_main_window
sleep 2
set_clock "2026-12-09 09:01:00"   # before the 09:00:10 timer fires
watch_rings 1 20
[ "${#rings[@]}" = 0 ] || fail "a stale clock set forward rang days the machine never lived: ${rings[*]}"
echo "stale clock set forward: no ring"
stop_program

# 2.
set_clock "2026-12-09 11:59:55"
start_faked
wait_main_window
sleep 1
suspend_to "2026-12-09 12:00:30"  # before the 12:00 timer fires
watch_rings 1 30
[ "${#rings[@]}" = 1 ] || fail "the suspend over 12:00 did not ring the daily task"
watch_rings 1 3
[ "${#rings[@]}" = 1 ] || fail "a task rang twice after the suspend: ${rings[*]}"
echo "suspend: ring at ${rings[*]}"

# 3.
passed=$(date -u -d "@$(( $(fake_now) - 4 ))" +%H:%M:%S)
added=$(cd "$work/run" && env LD_PRELOAD="$preload" FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_NO_CACHE=1 \
    FAKETIME_DONT_FAKE_MONOTONIC=1 TOLVANE_BOOTTIME_OFFSET_FILE="$stamp.boot" DISPLAY= ./TolvaneTVX --add "$passed") ||
    fail "--add failed"
grep -q "（明天）" <<<"$added" || fail "--add for a passed second did not say tomorrow: $added"
grep -q "正在运行的闹钟已读入这个任务" <<<"$added" || fail "--add did not reach the running copy: $added"
watch_rings 1 5
[ "${#rings[@]}" = 1 ] || fail "the task added for a passed second rang at once"
echo "added for a passed second: no ring, $(grep 下次响铃 <<<"$added")"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "boot_clock: ok"
