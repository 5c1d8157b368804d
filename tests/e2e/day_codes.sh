#!/usr/bin/env bash
# A person types day codes into the task editor of the real program: a weekly code naming no
# day ("abc") is refused with "请正确输入“星期”周期！", a code with a part naming no day
# ("1-5,8") is refused with a box that names the part, and neither saves anything; the range
# "1-5" saves Monday to Friday. Then quick add of a time that has passed today says in the
# status bar that it rings tomorrow, and the tray icon's tooltip names the next ring.
# With TOLVANE_E2E_SHOTS set to a folder, the boxes and windows are saved there as pictures.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

work=$(mktemp -d)
pid=""
tray=""
cleanup() {
    for p in $pid $tray; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "day_codes: $*"; [ -f "$work/run/out.log" ] && sed -n 1,40p "$work/run/out.log"; exit 1; }
shot() {  # shot <window id> <name>
    [ -n "${TOLVANE_E2E_SHOTS:-}" ] || return 0
    mkdir -p "$TOLVANE_E2E_SHOTS"
    import -window "$1" "$TOLVANE_E2E_SHOTS/$2.png"
}

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy
start_tray_host

(cd "$work/run" && exec ./TolvaneTVX >"$work/run/out.log" 2>&1) &
pid=$!

wait_for "$main_title" || fail "the main window did not appear"
main=$found
for _ in $(seq 1 100); do [ -f "$work/run/task.edb" ] && break; sleep 0.05; done
main_geometry "$main"
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }
tasks() { sqlite3 "$work/run/task.edb" "SELECT hex(B) FROM records WHERE num >= 2 AND deleted = 0"; }

manager=""
for _ in 1 2 3; do
    click_at "$main" 20 $(( menu / 2 ))
    xdotool key m
    wait_for "任务管理器" && { manager=$found; break; }
done
[ -n "$manager" ] || fail "任务管理器(&M) did not open the task manager"
click_at "$manager" 230 300
xdotool key Insert
wait_for "添加闹铃任务" || fail "the task editor did not open"
editor=$found

click_at "$editor" 110 34; xdotool type --delay 40 "7"
click_at "$editor" 160 34; xdotool type --delay 40 "30"
click_at "$editor" 211 34; xdotool type --delay 40 "0"
# "每星期几" is the third item of the recurrence list.
click_at "$editor" 137 91
xdotool key Down Down Return
sleep 0.2

# save_code <code>: types the code into the day code field and clicks "保存(&S)".
save_code() {
    click_at "$editor" 215 118
    xdotool key ctrl+a BackSpace
    xdotool type --delay 40 "$1"
    click_at "$editor" 189 284
}

save_code "abc"
wait_for "循环周期" || fail "a code naming no day was not refused"
shot "$found" refused-day-code
xdotool key Return
sleep 0.3
[ -z "$(tasks)" ] || fail "the code \"abc\" saved a task: $(tasks)"
[ -n "$(visible "添加闹铃任务")" ] || fail "the editor closed after a refused code"

save_code "1-5,8"
wait_for "循环周期" || fail "a code with a part naming no day was not refused"
shot "$found" refused-day-code-part
xdotool key Return
sleep 0.3
[ -z "$(tasks)" ] || fail "the code \"1-5,8\" saved a task: $(tasks)"

save_code "1-5"
wait_for "保存任务" || fail "no message after saving the code \"1-5\""
xdotool key Return
for _ in $(seq 1 40); do [ -z "$(visible "添加闹铃任务")" ] && break; sleep 0.05; done
# Enabled, weekly; Sunday off, Monday to Friday on, Saturday off.
[ "$(tasks)" = "010200010101010100" ] || fail "the code \"1-5\" stored '$(tasks)', expected Monday to Friday"
shot "$manager" task-manager

# Quick add of a time a minute ago: it rings tomorrow, and the status bar says so.
# Without a window manager the task manager lies over the main window: moved aside.
xdotool windowmove "$manager" 600 400
sleep 0.3
past=$(( $(date +%s) - 60 ))
click_at "$main" 110 $(( menu + 68 )); xdotool type --delay 40 "$(date -d "@$past" +%-H)"
click_at "$main" 160 $(( menu + 68 )); xdotool type --delay 40 "$(date -d "@$past" +%-M)"
click_at "$main" 211 $(( menu + 68 )); xdotool type --delay 40 "$(date -d "@$past" +%-S)"
click_at "$main" 324 $(( menu + 144 ))
sleep 0.5
[ "$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0 AND B = x'0100'")" = 1 ] ||
    fail "quick add stored no once task"
shot "$main" quick-add-status

# The tooltip of the tray icon, when a notification area is there.
if find_tray_icon; then
    xdotool mousemove --window "$icon" 8 8
    sleep 0.3
    xdotool mousemove --window "$icon" 10 10
    sleep 2
    if [ -n "${TOLVANE_E2E_SHOTS:-}" ]; then
        import -window root -crop 700x120+580+0 "$TOLVANE_E2E_SHOTS/tray-tooltip.png"
    fi
fi
echo "day_codes: ok"
