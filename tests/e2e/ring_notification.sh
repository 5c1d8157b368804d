#!/usr/bin/env bash
# Every ring sends a desktop notification, seen here by a mock notification server on a bus of
# the test's own. Two once tasks ring a few seconds apart:
# - the first: the Notify call carries the summary, the prompt and the ring time, urgency
#   critical and the actions 知道了 and 稍后提醒; the test chooses 稍后提醒 over D-Bus: the
#   ring window closes, the notification is closed, and task.edb holds a once task 5 minutes
#   (the minutes box's first value) ahead with the same prompt;
# - the second: the test chooses 知道了: the window closes, the notification is closed, the
#   task is gone and nothing is added.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

# The system's Python, where the Debian package python3-dbusmock lives.
py=/usr/bin/python3
"$py" -c 'import dbusmock' 2>/dev/null || { echo "ring_notification: python3-dbusmock is not installed"; exit 1; }

work=$(mktemp -d)
pid="" bus_pid="" mock_pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    if [ -n "$mock_pid" ]; then kill "$mock_pid" 2>/dev/null || true; wait "$mock_pid" 2>/dev/null || true; fi
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "ring_notification: $*"
    [ -f "$work/out.log" ] && sed -n 1,40p "$work/out.log"
    [ -f "$work/mock.log" ] && sed -n 1,40p "$work/mock.log"
    exit 1
}

copy_run
x_env "$work"
export SDL_AUDIODRIVER=dummy

# A session bus of the test's own (x_env's address names no bus), and the mock server on it.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
bus_pid=$(cat "$work/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS
"$py" -m dbusmock --session --template notification_daemon -l "$work/mock.log" >/dev/null 2>&1 &
mock_pid=$!
owned=""
for _ in $(seq 1 100); do
    owned=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null || true)
    [ "$owned" = "(true,)" ] && break
    sleep 0.1
done
[ "$owned" = "(true,)" ] || fail "the mock notification server did not start"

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
wait_gone() {
    for _ in $(seq 1 60); do [ -z "$(visible "$ring_title")" ] && return 0; sleep 0.05; done
    return 1
}
# invoke <notification id> <action key>: the user chooses the action in the notification.
invoke() {
    gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
        --method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.Notifications ActionInvoked us \
        "[<uint32 $1>, <'$2'>]" >/dev/null
}
hms() { date -d "@$1" +%H%M%S | sed -E 's/(..)(..)(..)/\1 \2 \3/' | awk '{ printf "%02X%02X%02X", $1, $2, $3 }'; }

# A first start makes task.edb; the tasks go in while the program is not running.
start
wait_window "$main_title" 10 || fail "the main window did not appear"
# Record 1 (the countdown slot) is written just after the file is made: waited for, since a
# store without it would take the next task added as record 1.
has_slot() { [ "$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num = 1" 2>/dev/null)" = 1 ]; }
for _ in $(seq 1 100); do has_slot && break; sleep 0.05; done
has_slot || fail "task.edb was not made with its record 1"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
first=$(( $(date +%s) + 6 ))
second=$(( first + 8 ))
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0100', x'$(hms "$first")', '1喝水', '0|1|'),
    (3, 0, x'0100', x'$(hms "$second")', '1开会', '0|1|');"
start
wait_window "$main_title" 10 || fail "the main window did not appear again"

# Whether the mock server has logged a call: it writes its log after the call has reached
# it, which may be a moment after the window it came from is gone (allow 2 s).
logged() {
    local _
    for _ in $(seq 1 40); do grep -q "$1" "$work/mock.log" 2>/dev/null && return 0; sleep 0.05; done
    return 1
}

# First ring: the notification, then 稍后提醒 chosen in it.
wait_window "$ring_title" 12 || fail "the first task did not ring"
ring_at=$(date +%s)
logged ' Notify ' || fail "no Notify call reached the notification server"
# The body holds a line break, so the call spans two lines of the log.
notify=$(tr '\n' ' ' <"$work/mock.log")
want_time=$(date -d "@$first" +%H:%M:%S)
for part in '"Tolvane 响铃提示"' "喝水" "响铃时间：$want_time" '"dismiss"' '"知道了"' '"snooze"' '"稍后提醒"' '"urgency": 2'; do
    [[ "$notify" == *"$part"* ]] || fail "the Notify call lacks $part: $notify"
done
invoke 1 snooze
wait_gone || fail "the ring window stayed open after 稍后提醒 in the notification"
logged " CloseNotification 1" || fail "the first notification was not closed"
rows=$(live)
# The snooze: once, at the second the action arrived plus 5 minutes (allow a second either way).
ok=0
for t in $(( ring_at + 300 - 1 )) $(( ring_at + 300 )) $(( ring_at + 300 + 1 )) $(( ring_at + 300 + 2 )); do
    [ "$rows" = "$(printf '0100 %s 1开会\n0100 %s 1喝水' "$(hms "$second")" "$(hms "$t")")" ] && ok=1
done
[ "$ok" = 1 ] || fail "after 稍后提醒 task.edb holds: $rows"
grep -q '^snooze=5' "$work/run/config.ini" || fail "the minutes were not kept in config.ini"
echo "稍后提醒 in the notification: snooze stored"

# Second ring: 知道了 chosen in its notification.
wait_window "$ring_title" 15 || fail "the second task did not ring"
for _ in $(seq 1 40); do [ "$(grep -c ' Notify ' "$work/mock.log")" -ge 2 ] && break; sleep 0.05; done
grep ' Notify ' "$work/mock.log" | sed -n 2p | grep -q '开会' || fail "the second ring sent no notification with its prompt"
invoke 2 dismiss
wait_gone || fail "the ring window stayed open after 知道了 in the notification"
logged " CloseNotification 2" || fail "the second notification was not closed"
for _ in $(seq 1 40); do [ "$(live | wc -l)" = 1 ] && break; sleep 0.05; done
rows=$(live)
[[ "$rows" == *"1喝水" && "$rows" != *"开会"* ]] || fail "after 知道了 task.edb holds: $rows"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ring_notification: ok"
