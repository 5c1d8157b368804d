#!/usr/bin/env bash
# Keyboard habits, driven like a person under Xvfb: started with -autorun beside a tray the
# alarm clock stays in the notification area; the task manager is used by keyboard only (its
# menu by Alt+T, a row by the arrow keys, the Menu key's 禁用, Ctrl+E, Tab to the toolbar and
# Return on the button there); without a tray, -autorun shows the window.
# TOLVANE_SHOTS=<folder> keeps screenshots of the menu, the greyed row and the save box.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

scratch_work keyboard run/out.log
tray=""
end_keyboard() {
    [ -n "$tray" ] && { kill "$tray" 2>/dev/null || true; wait "$tray" 2>/dev/null || true; }
    end_scratch_work
}
trap end_keyboard EXIT

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy
shot() { [ -n "${TOLVANE_SHOTS:-}" ] && import -window "$1" "$TOLVANE_SHOTS/$2" 2>/dev/null || true; }
windows() { xdotool search --onlyvisible --class '^TolvaneTVX$' 2>/dev/null | wc -l; }
# menu_opens <keys...>: presses the keys and waits until one more window of the program (the
# pop-up menu) shows, or fails.
menu_opens() {
    local before
    before=$(windows)
    xdotool key "$@"
    for _ in $(seq 1 100); do [ "$(windows)" -gt "$before" ] && { sleep 0.2; return 0; }; sleep 0.05; done
    fail "$* opened no menu"
}
enabled_flags() { sqlite3 "$work/run/task.edb" "SELECT group_concat(substr(hex(B), 1, 2), ' ') FROM (SELECT B FROM records WHERE num >= 2 AND deleted = 0 ORDER BY num)"; }

# Two tasks, written by the command line before the first start.
(cd "$work/run" && ./TolvaneTVX --add 07:30 --daily --prompt 起床 >/dev/null && ./TolvaneTVX --add 08:00 --weekly 1-5 --prompt 上班 >/dev/null) ||
    fail "the command line could not add the tasks"
[ "$(enabled_flags)" = "01 01" ] || fail "the tasks were not stored enabled: $(enabled_flags)"

# -autorun beside a notification area: the icon, and no window.
start_tray_host
(cd "$work/run" && exec ./TolvaneTVX -autorun >"$work/run/out.log" 2>&1) &
pid=$!
icon=""
for _ in $(seq 1 100); do find_tray_icon && break; sleep 0.05; done
[ -n "$icon" ] || fail "-autorun put no icon into the notification area"
sleep 1.5
[ -z "$(visible "$main_title")" ] || fail "-autorun beside a notification area showed the main window"
xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 60 1
wait_main_window

# From here on keys only. "工具(&T)" → "任务管理器(&M)".
manager=""
for _ in 1 2 3; do
    # No window manager gives the focus here: the keyboard is given to the window.
    xdotool windowfocus --sync "$main"
    xdotool key alt+t; sleep 0.3; xdotool key m
    wait_for "任务管理器" && { manager=$found; break; }
done
[ -n "$manager" ] || fail "Alt+T, M did not open the task manager"
sleep 0.3
xdotool windowfocus --sync "$manager"
# The list has the focus: Home selects the first row (07:30 起床), the Menu key opens its menu,
# whose third item is 禁用.
xdotool key Home; sleep 0.2
menu_opens Menu
shot root task-manager-context-menu.png
xdotool key Down Down Down Return
for _ in $(seq 1 60); do [ "$(enabled_flags)" = "00 01" ] && break; sleep 0.05; done
[ "$(enabled_flags)" = "00 01" ] || fail "禁用 from the Menu key's menu left the flags at $(enabled_flags)"
# Down to the other row, so the disabled one is seen unselected; Up comes back to it.
xdotool key Down; sleep 0.3
shot "$manager" task-manager-greyed-row.png
xdotool key Up; sleep 0.2
# Shift+F10 opens the same menu; Escape closes it and changes nothing.
menu_opens shift+F10
xdotool key Escape; sleep 0.2
[ "$(enabled_flags)" = "00 01" ] || fail "Shift+F10, Escape changed the flags to $(enabled_flags)"
# Ctrl+E enables the selected task again.
xdotool key ctrl+e
for _ in $(seq 1 60); do [ "$(enabled_flags)" = "01 01" ] && break; sleep 0.05; done
[ "$(enabled_flags)" = "01 01" ] || fail "Ctrl+E left the flags at $(enabled_flags)"

# Tab leaves the list for the toolbar's first button, "添加"; Return presses it.
xdotool key Tab; sleep 0.2; xdotool key Return
wait_for "添加闹铃任务" || fail "Tab, Return did not press 添加"
editor=$found
# The editor's save box says when the new task rings (a once task at 23:59:59).
xdotool mousemove --window "$editor" 110 34 click 1; sleep 0.15; xdotool type --delay 40 23
xdotool mousemove --window "$editor" 160 34 click 1; sleep 0.15; xdotool type --delay 40 59
xdotool mousemove --window "$editor" 211 34 click 1; sleep 0.15; xdotool type --delay 40 59
xdotool mousemove --window "$editor" 189 284 click 1
wait_for "保存任务" || fail "no message after the save"
sleep 0.3
shot root editor-save-box.png
xdotool key Return
for _ in $(seq 1 60); do [ -z "$(visible "添加闹铃任务")" ] && break; sleep 0.05; done
[ -z "$(visible "添加闹铃任务")" ] || fail "the editor stayed open after its save"
stop_program
kill "$tray"; wait "$tray" 2>/dev/null || true
tray=""

# -autorun without a notification area: the window, as a start by hand shows it.
(cd "$work/run" && exec ./TolvaneTVX -autorun >"$work/run/out.log" 2>&1) &
pid=$!
for _ in $(seq 1 300); do [ -n "$(visible "$main_title")" ] && break; sleep 0.05; done
[ -n "$(visible "$main_title")" ] || fail "-autorun without a notification area showed no window"
echo "keyboard: ok"
