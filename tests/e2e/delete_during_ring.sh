#!/usr/bin/env bash
# A once task rings while "确认要删除…" is open in the task manager: its ring removes it and
# refills the list. OK then deletes exactly the task the person chose (the last row), and
# the program lives on.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

scratch_work delete_during_ring run/out.log

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy
db="$work/run/task.edb"

start() {
    (cd "$work/run" && exec ./TolvaneTVX >>"$work/run/out.log" 2>&1) &
    pid=$!
    wait_for "$main_title" || fail "the main window did not appear"
    main=$found
}

# A first start makes task.edb; the tasks are put in while the program is not running.
start
for _ in $(seq 1 100); do [ -f "$db" ] && break; sleep 0.05; done
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
target=$(( $(date +%s) + 14 ))
c=$(printf '%02X%02X%02X' "$(date -d "@$target" +%-H)" "$(date -d "@$target" +%-M)" "$(date -d "@$target" +%-S)")
sqlite3 -cmd ".timeout 3000" "$db" "INSERT INTO records(num, B, C, D, E) VALUES
    (2, x'0100', x'$c', '1会响的', '0|1|'),
    (3, x'0001', x'060000', '1甲', '0|1|'),
    (4, x'0001', x'070000', '1乙', '0|1|'),
    (5, x'0001', x'080000', '1丙', '0|1|')"
start
main_geometry "$main"
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }

manager=""
for _ in 1 2 3; do
    click_at "$main" 20 $(( menu / 2 ))
    xdotool key m
    wait_for "任务管理器" && { manager=$found; break; }
done
[ -n "$manager" ] || fail "任务管理器(&M) did not open the task manager"
# The first row, then End: the last row (丙) alone is selected; Delete asks.
click_at "$manager" 230 84
xdotool key End
sleep 0.2
xdotool key Delete
wait_for "编辑任务" || fail "no question before the delete"
box=$found
[ "$(date +%s)" -lt "$target" ] || fail "too slow: the ring's second passed before the question"

ring=""
while :; do
    ring=$(visible "$ring_title")
    [ -n "$ring" ] && break
    [ "$(date +%s)" -le $(( target + 3 )) ] || fail "the once task did not ring while the question was open"
    sleep 0.02
done
# The ring has settled: its task is gone from the store.
for _ in $(seq 1 60); do
    [ "$(sqlite3 -cmd ".timeout 3000" "$db" "SELECT count(*) FROM records WHERE D = '1会响的' AND deleted = 0")" = 0 ] && break
    sleep 0.05
done
sleep 0.5
# No window manager: the box is given the keyboard directly; Return is its OK.
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
for _ in $(seq 1 60); do [ -z "$(visible "编辑任务")" ] && break; sleep 0.05; done
[ -z "$(visible "编辑任务")" ] || fail "the question stayed open"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program died"
left=$(sqlite3 -cmd ".timeout 3000" "$db" "SELECT group_concat(D, ',') FROM (SELECT D FROM records WHERE num >= 2 AND deleted = 0 ORDER BY num)")
[ "$left" = "1甲,1乙" ] || fail "left in the store: '$left', expected '1甲,1乙'"
click_at "$ring" 138 156
echo "delete_during_ring: ok"
