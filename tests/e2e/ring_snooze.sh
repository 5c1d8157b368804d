#!/usr/bin/env bash
# A person types into another program (an xterm that has the keyboard focus) when a once task
# rings: the ring window opens on top but the focus stays in the xterm, and Return, space and
# letters typed there land there while the ring window stays. Then the person clicks into the
# ring window, types 1 into the 延迟 row's minutes box and clicks its "确定": the window
# closes, task.edb holds a once task one minute ahead with the same prompt, config.ini keeps
# the 1, and a minute later the snooze rings again (its record is then gone).
# With TOLVANE_E2E_SHOTS naming a folder, a picture of the ring window is saved there.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 200 "$0" "$run"

work=$(mktemp -d)
pid="" xterm_pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; wait "$xterm_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "ring_snooze: $*"; [ -f "$work/out.log" ] && sed -n 1,40p "$work/out.log"; exit 1; }

copy_run
x_env "$work"
export SDL_AUDIODRIVER=dummy

live() { sqlite3 "$work/run/task.edb" "SELECT hex(B) || ' ' || hex(C) || ' ' || D FROM records WHERE num >= 2 AND deleted = 0 ORDER BY num"; }
start() {
    (cd "$work/run" && exec ./TolvaneTVX >"$work/out.log" 2>&1) &
    pid=$!
}
wait_window() {  # wait_window <title> <seconds>: sets `win`
    local limit=$(( $(date +%s) + $2 ))
    win=""
    while [ -z "$win" ] && [ "$(date +%s)" -le "$limit" ]; do win=$(visible "$1"); [ -z "$win" ] && sleep 0.05; done
    [ -n "$win" ]
}
hms() { date -d "@$1" +%H%M%S | sed -E 's/(..)(..)(..)/\1 \2 \3/' | awk '{ printf "%02X%02X%02X", $1, $2, $3 }'; }

# A first start makes task.edb; the task goes in while the program is not running.
start
wait_window "$main_title" 10 || fail "the main window did not appear"
# Record 1 (the countdown slot) is written just after the file is made: waited for, since a
# store without it would take the next task added as record 1.
has_slot() { [ "$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num = 1" 2>/dev/null)" = 1 ]; }
for _ in $(seq 1 100); do has_slot && break; sleep 0.05; done
has_slot || fail "task.edb was not made with its record 1"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
due=$(( $(date +%s) + 8 ))
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0100', x'$(hms "$due")', '1喝水', '0|1|');"
start
wait_window "$main_title" 10 || fail "the main window did not appear again"

# The other program, in the top left corner (the ring window opens in the middle), holding
# the keyboard focus; what reaches it is written to a file line by line.
xterm -fa Monospace -fs 10 -geometry 50x8+0+0 -T focus-holder -e sh -c "cat > '$work/typed'" &
xterm_pid=$!
xt=$(xdotool search --sync --onlyvisible --name '^focus-holder$' | head -n1)
xdotool windowfocus --sync "$xt"
xdotool mousemove --window "$xt" 20 20

wait_window "$ring_title" 14 || fail "the task did not ring"
ring=$win
sleep 0.5
[ "$(xdotool getwindowfocus)" = "$xt" ] || fail "the ring window took the keyboard focus"
# And it asks a window manager not to give it the focus either (user time 0).
xprop -id "$ring" _NET_WM_USER_TIME | grep -q '= 0$' || fail "the ring window does not ask to be shown without the focus: $(xprop -id "$ring" _NET_WM_USER_TIME)"
xdotool type --delay 30 "abc"
xdotool key --delay 30 Return space Return KP_Enter
sleep 0.5
[ -n "$(visible "$ring_title")" ] || fail "keys typed into the other program closed the ring window"
grep -q '^abc$' "$work/typed" || fail "the typed keys did not reach the program that had the focus"
echo "keys typed during the ring stayed in the other program; the ring window stays"

if [ -n "${TOLVANE_E2E_SHOTS:-}" ]; then
    mkdir -p "$TOLVANE_E2E_SHOTS"
    import -window "$ring" "$TOLVANE_E2E_SHOTS/ring_window.png"
    echo "picture: $TOLVANE_E2E_SHOTS/ring_window.png"
fi

# The person clicks into the ring window (a window manager would give it the focus), types 1
# into 编辑框m (64,16 in the group at 5,220) and clicks 按钮_延时 (232,13; 49 x 23).
xdotool windowfocus --sync "$ring"
xdotool mousemove --window "$ring" 80 246 click 1
sleep 0.2
xdotool key ctrl+a BackSpace
xdotool type "1"
clicked=$(date +%s)
xdotool mousemove --window "$ring" 256 247 click 1
for _ in $(seq 1 40); do [ -z "$(visible "$ring_title")" ] && break; sleep 0.05; done
[ -z "$(visible "$ring_title")" ] || fail "the ring window stayed open after 确定 of the 延迟 row"
rows=""
for _ in $(seq 1 40); do rows=$(live); [ "$(echo "$rows" | grep -c .)" = 1 ] && break; sleep 0.05; done
snooze_at=""
for t in $(( clicked + 60 )) $(( clicked + 61 )) $(( clicked + 59 )); do
    [ "$rows" = "0100 $(hms "$t") 1喝水" ] && snooze_at=$t
done
[ -n "$snooze_at" ] || fail "after the snooze task.edb holds: $rows"
grep -q '^snooze=1' "$work/run/config.ini" || fail "the minutes were not kept in config.ini"
echo "snooze stored for $(date -d "@$snooze_at" +%H:%M:%S)"

wait_window "$ring_title" 75 || fail "the snooze did not ring again"
rang=$(date +%s)
[ "$rang" -ge "$snooze_at" ] || fail "the snooze rang early"
[ -z "$(live)" ] || fail "the snooze task is still live after its ring: $(live)"
echo "the snooze rang again $(( rang - snooze_at )) s after its second"
xdotool mousemove --window "$win" 138 156 click 1   # 知道了
for _ in $(seq 1 40); do [ -z "$(visible "$ring_title")" ] && break; sleep 0.05; done
[ -z "$(visible "$ring_title")" ] || fail "the ring window stayed open after 知道了"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ring_snooze: ok"
