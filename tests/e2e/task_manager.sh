#!/usr/bin/env bash
# A person opens "任务管理器(&M)" from the menu, adds through the task editor an every-day
# task a few seconds ahead, sees it stored as an every-day task, sees it ring at its second,
# and finds it still there after "知道了".
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

scratch_work task_manager run/out.log

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy

(cd "$work/run" && exec ./TolvaneTVX >"$work/run/out.log" 2>&1) &
pid=$!

wait_for "$main_title" || fail "the main window did not appear"
main=$found
for _ in $(seq 1 100); do [ -f "$work/run/task.edb" ] && break; sleep 0.05; done
main_geometry "$main"
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }

# "工具(&T)" is the first menu of the menu bar; "任务管理器(&M)" is chosen by its key.
manager=""
for _ in 1 2 3; do
    click_at "$main" 20 $(( menu / 2 ))
    xdotool key m
    wait_for "任务管理器" && { manager=$found; break; }
done
[ -n "$manager" ] || fail "任务管理器(&M) did not open the task manager"

# Into the (empty) list, then Insert: "添加".
click_at "$manager" 230 300
xdotool key Insert
wait_for "添加闹铃任务" || fail "the task editor did not open"
editor=$found

target=$(( $(date +%s) + 12 ))
hh=$(date -d "@$target" +%-H); mm=$(date -d "@$target" +%-M); ss=$(date -d "@$target" +%-S)
# The hour, minute and second boxes of the group "时间" (at 8,8), each clicked and typed into.
click_at "$editor" 110 34; xdotool type --delay 40 "$hh"
click_at "$editor" 160 34; xdotool type --delay 40 "$mm"
click_at "$editor" 211 34; xdotool type --delay 40 "$ss"
# The recurrence list: opened with a click, "每天" is the item below "一次性".
click_at "$editor" 137 91
xdotool key Down Return
sleep 0.2
# "保存(&S)", then the box "保存任务" says the data was saved.
click_at "$editor" 189 284
wait_for "保存任务" || fail "no message after the save"
xdotool key Return
for _ in $(seq 1 40); do [ -z "$(visible "添加闹铃任务")" ] && break; sleep 0.05; done
[ -z "$(visible "添加闹铃任务")" ] || fail "the editor stayed open after a successful save"
[ "$(date +%s)" -lt "$target" ] || fail "typing took too long; the task's second has passed"

rows=$(sqlite3 "$work/run/task.edb" "SELECT hex(B) || ' ' || hex(C) FROM records WHERE num >= 2 AND deleted = 0")
want=$(printf '0101 %02X%02X%02X' "$hh" "$mm" "$ss")
[ "$rows" = "$want" ] || fail "the editor stored '$rows', expected '$want' (an every-day task)"

ring=""
while :; do
    ring=$(visible "$ring_title")
    [ -n "$ring" ] && break
    [ "$(date +%s)" -le $(( target + 2 )) ] || fail "the every-day task did not ring"
    sleep 0.02
done
now=$(date +%s)
[ "$now" -ge "$target" ] || fail "rang before its second"

click_at "$ring" 138 156
for _ in $(seq 1 40); do [ -z "$(visible "$ring_title")" ] && break; sleep 0.05; done
[ -z "$(visible "$ring_title")" ] || fail "the ring window stayed open after 知道了"
sleep 0.3
rows=$(sqlite3 "$work/run/task.edb" "SELECT hex(B) || ' ' || hex(C) FROM records WHERE num >= 2 AND deleted = 0")
[ "$rows" = "$want" ] || fail "after its ring the every-day task is '$rows', expected '$want'"
[ -n "$(visible "任务管理器")" ] || fail "the task manager closed"
echo "task_manager: ok"
