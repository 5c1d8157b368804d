#!/usr/bin/env bash
# The first alarm on a Wayland desktop: a headless weston with a socket of its own, Qt's
# Wayland platform, and the widgets found and used through the accessibility bus (there is no
# xdotool on Wayland). A person starts the program, quick-adds a once task a few seconds
# ahead (the time boxes written and "确定并保存" pressed), the ring window "Tolvane 响铃提示"
# appears at the task's second, "窗口总在最前" can be switched off and on, "知道了" closes it and
# the once task is gone. What the compositor does not allow (a window moving itself for the
# shake, staying on top) must not stop any of it.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8

work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "wayland: $*"
    for f in out.log weston.log; do [ -f "$work/$f" ] && { echo "--- $f"; sed -n 1,40p "$work/$f"; }; done
    exit 1
}

mkdir -p "$work/xdg" && chmod 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg" XDG_CONFIG_HOME="$work/config"
unset DISPLAY

# A session bus of its own: the accessibility bus is started on it on demand.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS

socket="tolvane-e2e-$$"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start"
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export SDL_AUDIODRIVER=dummy

cp -r "$run" "$work/run"
rm -f "$work/run/task.edb" "$work/run/config.ini" "$work/run/music.db"
# The window shake on: on Wayland a window cannot move itself, and the ring must still work.
printf '[config]\r\nwndshk=1\r\n' >"$work/run/config.ini"
(cd "$work/run" && exec ./TolvaneTVX >"$work/out.log" 2>&1) &
pid=$!
pids+=("$pid")

# The journey, through AT-SPI. Debian's python3 holds pyatspi (not another python first on
# the PATH).
/usr/bin/python3 - "$work/run/task.edb" <<'PY' || fail "the journey failed"
import os, sqlite3, subprocess, sys, time
import pyatspi

store = sys.argv[1]
MAIN = "Tolvane 2.0 Beta 岚绫会梦纪念版"
RING = "Tolvane 响铃提示"

def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for a in desktop:
        if a is not None and a.name == "TolvaneTVX":
            return a
    return None

def find(root, name, role=None):
    return pyatspi.findDescendant(
        root, lambda n: n is not None and n.name == name and (role is None or n.getRole() == role), breadth_first=True)

def wait(what, probe, limit):
    end = time.time() + limit
    while time.time() < end:
        try:
            found = probe()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.05)
    sys.exit(f"wayland: {what} not found within {limit} s")

def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)

program = wait("the program on the accessibility bus", app, 20)
main = wait("the main window", lambda: next((w for w in program if w.name == MAIN and showing(w)), None), 20)

target = int(time.time()) + 7
hms = time.localtime(target)
# Quick add, as a person would, through the accessibility bus: the time boxes are written
# (headless weston has no keyboard, so a screen reader's way is the only one) and
# "确定并保存" is pressed. The running copy must plan it at once.
def quick_add():
    for name, value in (("时", hms.tm_hour), ("分", hms.tm_min), ("秒", hms.tm_sec)):
        box = find(main, name, pyatspi.ROLE_TEXT)
        box.queryEditableText().setTextContents(str(value))
    find(main, "确定并保存", pyatspi.ROLE_PUSH_BUTTON).queryAction().doAction(0)
    return True
wait("quick add", quick_add, 5)

def stored():
    rows = sqlite3.connect(store).execute(
            "SELECT hex(B) || ' ' || hex(C) FROM records WHERE num >= 2 AND deleted = 0").fetchall()
    return rows or None
rows = wait("the quick-added task in task.edb", stored, 5)
want = "0100 %02X%02X%02X" % (hms.tm_hour, hms.tm_min, hms.tm_sec)
if [r[0] for r in rows] != [want]:
    sys.exit(f"wayland: quick add stored {rows}, expected {want}")
if time.time() >= target:
    sys.exit("wayland: adding took too long; the task's second has passed")

ring = wait("the ring window", lambda: next((w for w in app() if w.name == RING and showing(w)), None),
            target - time.time() + 5)
delay = time.time() - target
print(f"ring window shown {delay:.3f} s after the task's second")
if delay < -0.05:
    sys.exit("wayland: the ring window came early")
def ring_window():
    return next((w for w in app() if w.name == RING and showing(w)), None)

# "窗口总在最前" off and on again: on Wayland staying on top is only a wish to the compositor;
# the window must stay open and usable.
for turn in range(2):
    def toggle():
        box = find(ring_window(), "窗口总在最前", pyatspi.ROLE_CHECK_BOX)
        before = box.getState().contains(pyatspi.STATE_CHECKED)
        box.queryAction().doAction(0)
        return (before,)
    (before,) = wait("a working 窗口总在最前", toggle, 5)
    def toggled():
        box = find(ring_window(), "窗口总在最前", pyatspi.ROLE_CHECK_BOX)
        return box.getState().contains(pyatspi.STATE_CHECKED) != before
    wait("窗口总在最前 switched", toggled, 5)
wait("the ring window after 窗口总在最前", ring_window, 5)

def press_known():
    # Looked up afresh each try: the window's accessible objects may be replaced while it
    # settles (the shake), and a stale one answers "no such object".
    find(ring_window(), "知道了", pyatspi.ROLE_PUSH_BUTTON).queryAction().doAction(0)
    return True
wait("a working 知道了", press_known, 5)
wait("the ring window closing", lambda: not any(w.name == RING and showing(w) for w in app()), 5)
wait("the once task's removal", lambda: not stored() and "gone", 5)
PY
kill -0 "$pid" 2>/dev/null || fail "the program ended after the ring"
echo "wayland: ok"
