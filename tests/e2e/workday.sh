#!/usr/bin/env bash
# 法定工作日 in the real program, in Asia/Shanghai under a clock moved by libfaketime, each with a
# daily task five seconds later that shows the program was watching:
# 1. Friday 2026-09-25, the Mid-Autumn holiday: the workday task does not ring, the daily does.
# 2. Sunday 2026-09-20, worked in lieu: the workday task rings at its second.
# 3. Monday 2027-01-04, a year without shipped data: a calendar imported while the program runs
#    (--import-holidays) makes it a holiday, and the workday task does not ring; --list shows
#    the next ring by the imported data; a file that is not iCalendar is refused with 2 and
#    changes nothing.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 280 "$0" "$run"
faketime_preload workday
scratch_work workday out.log
x_env "$work"
export SDL_AUDIODRIVER=dummy TZ=Asia/Shanghai
stamp="$work/faketime"

# The workday task at 08:00:00 and the daily one at 08:00:05, local time.
add_tasks() {
    sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
        (2, 0, x'0104', x'080000', '0', '0|1|'),
        (3, 0, x'0101', x'080005', '0', '0|1|');"
}
# tvx <args...>: the command line under the faked clock.
tvx() {
    (cd "$work/run" && env LD_PRELOAD="$preload" FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_NO_CACHE=1 \
        FAKETIME_DONT_FAKE_MONOTONIC=1 ./TolvaneTVX "$@")
}

# 1. 07:59:30 on the holiday is 23:59:30 UTC the day before (what falls due before the program
#    has started is not rung: half a minute to start on a loaded machine).
rings=()
fresh_faked_run "2026-09-24 23:59:30"
add_tasks
set_clock "2026-09-24 23:59:30"
start_faked
wait_main_window
watch_rings 2 45
[ "${#rings[@]}" = 1 ] || fail "expected only the daily task on the holiday, saw ${#rings[@]} rings (${rings[*]:-})"
[[ "${rings[0]}" > "00:00:04" ]] || fail "something rang at ${rings[0]} UTC on the holiday, before the daily task"
echo "holiday: rings at ${rings[*]} (UTC)"
stop_program

# 2. The worked Sunday.
rings=()
fresh_faked_run "2026-09-19 23:59:30"
add_tasks
set_clock "2026-09-19 23:59:30"
start_faked
wait_main_window
watch_rings 2 50
[ "${#rings[@]}" = 2 ] || fail "expected the workday and the daily task on the worked Sunday, saw ${#rings[@]} (${rings[*]:-})"
echo "worked Sunday: rings at ${rings[*]} (UTC)"
stop_program

# 3. An import while the program runs, 40 s before the alarm.
rings=()
fresh_faked_run "2027-01-03 23:59:20"
add_tasks
cat >"$work/2027.ics" <<'ICS'
BEGIN:VCALENDAR
VERSION:2.0
BEGIN:VEVENT
DTSTART;VALUE=DATE:20270101
DTEND;VALUE=DATE:20270105
SUMMARY:元旦(休)
END:VEVENT
BEGIN:VEVENT
DTSTART;VALUE=DATE:20270109
DTEND;VALUE=DATE:20270110
SUMMARY:元旦(班)
END:VEVENT
END:VCALENDAR
ICS
set_clock "2027-01-03 23:59:20"
before=$(tvx --list)
grep -q "2027 年的节假日安排未导入" <<<"$before" || fail "--list did not say 2027 has no data: $before"
start_faked
wait_main_window
code=0
tvx --import-holidays /etc/hostname >/dev/null 2>"$work/bad.err" || code=$?
[ "$code" = 2 ] || fail "a file that is not iCalendar exited $code"
[ ! -e "$work/run/holidays-imported.txt" ] || fail "a refused file left imported data"
imported=$(tvx --import-holidays "$work/2027.ics") || fail "--import-holidays failed: $imported"
grep -q "已导入 2027 年" <<<"$imported" || fail "unexpected import message: $imported"
grep -q "正在运行的闹钟已读入" <<<"$imported" || fail "the running copy was not asked to read the holidays: $imported"
after=$(tvx --list)
grep -q "法定工作日.*2027-01-05 08:00:00" <<<"$after" || fail "--list after the import: $after"
! grep -q "未导入" <<<"$after" || fail "--list still says 2027 has no data: $after"
watch_rings 2 60
[ "${#rings[@]}" = 1 ] || fail "expected only the daily task on the imported holiday, saw ${#rings[@]} (${rings[*]:-})"
echo "imported holiday: rings at ${rings[*]} (UTC)"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "workday: ok"
