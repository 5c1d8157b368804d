#!/usr/bin/env bash
# A countdown of 0:00:05 set by quick add rings 5 s after the click, while a once alarm due
# during it (added from the command line) rings too, on time; each ring ends its task. Then
# the main window's close box asks ("退出提示", saying how many alarms would not ring):
# Escape keeps the window, Return hides it to the notification area (the program runs on), a
# double click on the icon brings it back, and "不再询问" with "最小化到通知区域" stores
# emsg=1, after which the close box hides without asking; the tray menu's "退出程序" still
# ends the program at once, with code 0.
# With TOLVANE_E2E_SHOTS naming a folder, pictures of the question and of the settings
# window's 程序 tab are saved there.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 200 "$0" "$run"

scratch_work countdown_close out.log
tray=""
end_all() {
    [ -n "$tray" ] && { kill "$tray" 2>/dev/null || true; wait "$tray" 2>/dev/null || true; }
    end_scratch_work
}
trap end_all EXIT

copy_run
x_env "$work"
export SDL_AUDIODRIVER=dummy
shots=${TOLVANE_E2E_SHOTS:-}
shot() { [ -z "$shots" ] || { mkdir -p "$shots"; import -window root "$shots/$1.png"; }; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
db() { sqlite3 "$work/run/task.edb" "$1"; }

start_tray_host
(cd "$work/run" && exec ./TolvaneTVX >"$work/out.log" 2>&1) &
pid=$!
wait_main_window
wait_task_file
main_geometry "$main"

# --- The countdown beside a once alarm ---------------------------------------------------
xdotool mousemove --window "$main" 198 $(( menu + 34 )) click 1   # 倒计时
sleep 0.2
quick_add 0 0 5
clicked=$(now_ms)
due=""
for _ in $(seq 1 40); do
    due=$(db "SELECT value FROM extra WHERE name = 'countdown_due_ms'" 2>/dev/null || true)
    [ -n "$due" ] && break
    sleep 0.05
done
[ -n "$due" ] || fail "quick add set no countdown"
# Counted from the click (which lies between the last box typed and the time read here).
[ "$due" -le $(( clicked + 5000 )) ] && [ "$due" -ge $(( clicked + 5000 - 1500 )) ] ||
    fail "the countdown rings at $due, not 5 s after the click at about $clicked"
[ "$(db "SELECT hex(B) FROM records WHERE num = 1")" = 0105 ] || fail "the countdown slot is not B = 1, 5"
# A second or two before the countdown ends: due during it, with time to dismiss its ring.
once=$(( due / 1000 - 1 ))
(cd "$work/run" && ./TolvaneTVX --add "$(date -d "@$once" +%H:%M:%S)" --prompt 喝水 >/dev/null) ||
    fail "--add of the once alarm failed"
[ "$(now_ms)" -lt $(( once * 1000 )) ] || fail "adding took too long; the once alarm's second has passed"

# Each ring is dismissed with 知道了 as soon as it is seen, its time noted.
rings=()
limit=$(( $(date +%s) + 20 ))
while [ "${#rings[@]}" -lt 2 ] && [ "$(date +%s)" -le "$limit" ]; do
    ring=$(visible "$ring_title")
    if [ -z "$ring" ]; then sleep 0.02; continue; fi
    rings+=("$(now_ms)")
    sleep 0.2
    xdotool mousemove --window "$ring" 138 156 click 1
    for _ in $(seq 1 60); do [ "$(visible "$ring_title")" != "$ring" ] && break; sleep 0.05; done
done
[ "${#rings[@]}" = 2 ] || fail "${#rings[@]} ring(s) instead of the once alarm and the countdown"
[ "${rings[0]}" -ge $(( once * 1000 )) ] && [ "${rings[0]}" -lt $(( once * 1000 + 3000 )) ] ||
    fail "the once alarm due at ${once}000 rang at ${rings[0]}"
[ "${rings[1]}" -ge "$due" ] && [ "${rings[1]}" -lt $(( due + 3000 )) ] ||
    fail "the countdown due at $due rang at ${rings[1]}"
echo "countdown_close: the once alarm rang $(( rings[0] - once * 1000 )) ms after its second, the countdown $(( rings[1] - due )) ms after its instant"
for _ in $(seq 1 60); do
    [ "$(db "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0")" = 0 ] &&
        [ "$(db "SELECT hex(B) FROM records WHERE num = 1")" = 0000 ] && break
    sleep 0.05
done
[ "$(db "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0")" = 0 ] || fail "the once alarm was not removed"
[ "$(db "SELECT hex(B) FROM records WHERE num = 1")" = 0000 ] || fail "the countdown did not end after its ring"
[ -z "$(db "SELECT value FROM extra WHERE name = 'countdown_due_ms'")" ] || fail "the countdown's instant stayed"

# --- The close box -------------------------------------------------------------------------
(cd "$work/run" && ./TolvaneTVX --add 7:30 --daily --prompt 起床 >/dev/null) || fail "--add of a daily alarm failed"
icon=""
for _ in $(seq 1 100); do find_tray_icon && break; sleep 0.05; done
[ -n "$icon" ] || fail "no icon in the notification area"
ask() {  # ask: clicks the close box and waits for the question; sets `question`
    close_box "$main"
    wait_for "退出提示" || fail "the close box did not ask"
    question=$found
    sleep 0.3
}
focus_question() { xdotool windowfocus --sync "$question" 2>/dev/null || true; }
gone() { for _ in $(seq 1 60); do [ -z "$(visible "$1")" ] && return 0; sleep 0.05; done; return 1; }

ask
shot close-question
focus_question; xdotool key Escape
gone "退出提示" || fail "Escape did not close the question"
[ -n "$(visible "$main_title")" ] || fail "取消 did not keep the main window"

ask
focus_question; xdotool key Return
gone "$main_title" || fail "最小化到通知区域 did not hide the main window"
kill -0 "$pid" 2>/dev/null || fail "the program ended instead of hiding"
[ ! -f "$work/run/config.ini" ] || ! grep -q '^emsg=' "$work/run/config.ini" || fail "emsg stored without 不再询问"
xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 60 1
wait_main_window

# "不再询问" ticked, then Return (the default button, 最小化到通知区域).
ask
# The focus starts on the default button; the check box comes after the three buttons.
focus_question; xdotool key Tab Tab Tab space
sleep 0.2
shot close-question-ticked
focus_question; xdotool key Return
gone "$main_title" || fail "最小化到通知区域 did not hide the main window"
grep -q $'^emsg=1\r$' "$work/run/config.ini" || fail "不再询问 did not store emsg=1: $(cat "$work/run/config.ini")"
xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 60 1
wait_main_window
close_box "$main"
gone "$main_title" || fail "with emsg=1 the close box did not hide the window"
sleep 0.5
[ -z "$(visible "退出提示")" ] || fail "with emsg=1 the close box still asked"
echo "countdown_close: the close box asked, kept, hid, and with 不再询问 hid without asking"

if [ -n "$shots" ]; then
    # The settings window's 程序 tab, over the main window.
    xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 60 1
    wait_main_window
    xdotool mousemove --window "$main" 20 $(( menu / 2 )) click 1; sleep 0.3
    xdotool key c
    wait_for "程序设置" || fail "the settings window did not open"
    sleep 0.3
    xdotool key alt+s
    sleep 0.3
    shot settings-program-tab
    xdotool key Escape
    gone "程序设置" || fail "Escape did not close the settings window"
fi

# The tray menu's 退出程序 ends the program at once.
xdotool mousemove --window "$icon" 8 8 click 3
sleep 0.5
xdotool key Up Return
for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "退出程序 did not end the program"
code=0
wait "$pid" || code=$?
pid=""
[ "$code" = 0 ] || fail "exit code $code after 退出程序"
echo "countdown_close: ok"
