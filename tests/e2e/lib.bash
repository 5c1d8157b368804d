# Shared by the end-to-end scripts in this folder and tools/bench-ui.sh; sourced, never run
# by itself (its name does not end in .sh, so it is no test of its own).

# x_display <marker variable> <time limit in s> <script> [args...]: unless the marker is set,
# runs the script again on a display of its own (Xvfb, 1280 x 1024) within the time limit,
# with the marker set, and exits with its code. Xvfb picks a free display number itself
# (-displayfd), and is waited for at the end, so scripts run one after another never meet a
# display that is still shutting down.
x_display() {
    local marker=$1 limit=$2
    shift 2
    [ -n "${!marker:-}" ] && return 0
    local dfile xlog xpid n="" rc=0
    dfile=$(mktemp)
    xlog=$(mktemp)
    # -noreset: the server would reset when its last client leaves (the tray test ends the
    # program and the tray host before starting again), refusing connections meanwhile.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dfile" >"$xlog" 2>&1 &
    xpid=$!
    for _ in $(seq 1 200); do
        n=$(head -n1 "$dfile" 2>/dev/null || true)
        [ -n "$n" ] && break
        kill -0 "$xpid" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$dfile"
    if [ -z "$n" ]; then
        echo "x_display: Xvfb did not start" >&2
        cat "$xlog" >&2
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
        rm -f "$xlog"
        exit 1
    fi
    DISPLAY=":$n" timeout "$limit" env "$marker=1" bash "$@" || rc=$?
    if [ "$rc" != 0 ]; then
        # What the server said, for a failure that may be the display's.
        kill -0 "$xpid" 2>/dev/null || echo "x_display: Xvfb on :$n ended during the script" >&2
        sed -n 1,30p "$xlog" >&2
    fi
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
    rm -f "$xlog"
    exit "$rc"
}

# x_env <folder>: Qt on X, with a runtime and a config folder of its own under <folder>.
# The program sees a desktop without a session bus, as on a bare X server. The address names
# a socket that does not exist: without any address, the D-Bus library would try to start a
# bus for each connection (the audio output asks for one at every ring) by forking, and a fork
# of the sanitizer builds can hang in the child.
x_env() {
    mkdir -p "$1/xdg" && chmod 700 "$1/xdg"
    export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$1/xdg" XDG_CONFIG_HOME="$1/config"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$1/xdg/no-session-bus"
}

# sqlite3 as the scripts use it to look into task.edb: it waits for the program's own write
# (a ring's removal, a purge, a scan) instead of failing with "database is locked".
sqlite3() { command sqlite3 -cmd ".timeout 5000" "$@"; }

main_title="Tolvane 2.0 Beta 岚绫会梦纪念版"
ring_title="Tolvane 响铃提示"

# visible <title>: the id of a visible window whose title is exactly <title>, or nothing.
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }

# close_box <window id>: what a click on the window's close box does: the window manager's
# WM_DELETE_WINDOW message, sent directly (there is no window manager).
close_box() {
    python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1])
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
PY
}

# main_geometry <window id>: sets WIDTH, HEIGHT, … of the main window and `menu`, the height
# of its menu bar. The menu bar and the status bar share what is left of the height beside the
# 196 pixels of the panel; the controls lie in the panel below the menu bar.
main_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    menu=$(( (HEIGHT - 196) / 2 ))
}

# start_tray_host: starts a notification area in the top right corner and sets `tray` to its
# process id.
start_tray_host() {
    trayer --edge top --align right --widthtype pixel --width 100 --heighttype pixel --height 24 >/dev/null 2>&1 &
    tray=$!
    sleep 1
}

# find_tray_icon: sets `icon` to the program's small window embedded in the notification area;
# false while there is none.
find_tray_icon() {
    local w
    for w in $(xdotool search --onlyvisible --class '^TolvaneTVX$' 2>/dev/null || true); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if [ "$WIDTH" -le 32 ] && [ "$HEIGHT" -le 32 ]; then icon=$w; return 0; fi
    done
    return 1
}

# The scripts that move the program's clock (libfaketime, the monotonic clock left alone) use
# `work`, `run`, `pid` and `fail` of their own; the clock is the real one plus an offset read
# from the file `stamp` at every reading.

# faketime_preload <script name>: sets `preload` to libfaketime (after the AddressSanitizer
# runtime of a sanitizer build), or ends the script when libfaketime is not installed.
faketime_preload() {
    local f faketime_lib=""
    for f in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/*/faketime/libfaketime.so.1; do
        [ -f "$f" ] && { faketime_lib=$f; break; }
    done
    [ -n "$faketime_lib" ] || { echo "$1: libfaketime is not installed"; exit 1; }
    # The boot clock's offset comes first, so its clock_gettime wraps libfaketime's.
    boot_lib="$run/../tests/libtolvane_boottime_offset.so"
    [ -f "$boot_lib" ] || { echo "$1: $boot_lib is not built"; exit 1; }
    preload_with_asan "$boot_lib $faketime_lib"
}

# suspend_to <UTC date and time>: the machine sleeps until that time: the wall clock and the
# boot clock move forward together (set_clock alone is a clock set, which the boot clock does
# not see).
suspend_to() {
    local want boot=0
    want=$(date -u -d "$1" +%s)
    [ -f "$stamp.boot" ] && boot=$(cat "$stamp.boot")
    printf '%d\n' $(( boot + want - $(fake_now) )) >"$stamp.boot.new" && mv "$stamp.boot.new" "$stamp.boot"
    set_clock "$1"
}

# set_clock <UTC date and time>: from now on the program's clock reads that time, running.
set_clock() {
    local want now
    want=$(date -u -d "$1" +%s)
    now=$(date -u +%s)
    printf '%+d\n' $(( want - now )) >"$stamp.new" && mv "$stamp.new" "$stamp"
}

# fake_now: the program's current time, as seconds since the epoch.
fake_now() { echo $(( $(date -u +%s) + $(tr -d '+' <"$stamp") )); }

# start_faked: starts the program in $work/run under the faked clock, logging to $work/out.log,
# and sets `pid`.
start_faked() {
    (cd "$work/run" && exec env LD_PRELOAD="$preload" FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_NO_CACHE=1 \
        FAKETIME_DONT_FAKE_MONOTONIC=1 TOLVANE_BOOTTIME_OFFSET_FILE="$stamp.boot" ./TolvaneTVX >"$work/out.log" 2>&1) &
    pid=$!
}

# watch_rings <count> <seconds>: waits up to <seconds> for <count> more ring windows, each
# dismissed with 知道了, adding the program's time (UTC, HH:MM:SS) of each to the array `rings`.
watch_rings() {
    local want=$(( ${#rings[@]} + $1 )) limit=$(( $(date +%s) + $2 )) ring
    while [ "${#rings[@]}" -lt "$want" ] && [ "$(date +%s)" -le "$limit" ]; do
        ring=$(visible "$ring_title")
        if [ -z "$ring" ]; then sleep 0.05; continue; fi
        rings+=("$(date -u -d "@$(fake_now)" +%H:%M:%S)")
        sleep 0.3
        xdotool mousemove --window "$ring" 138 156 click 1   # 知道了
        # Closed, or the next ring's window already open in its place.
        for _ in $(seq 1 60); do [ "$(visible "$ring_title")" != "$ring" ] && break; sleep 0.05; done
        [ "$(visible "$ring_title")" != "$ring" ] || fail "the ring window stayed open after 知道了"
    done
}

# scratch_work <script name> <log under $work>: makes the scratch folder `work`, removed at
# exit after the program (`pid`, when set) is ended, and `fail <message>`, which prints the
# script's name, the message and the log's first lines and ends the script with code 1.
scratch_work() {
    work=$(mktemp -d)
    pid=""
    scratch_name=$1 scratch_log=$2
    trap end_scratch_work EXIT
    fail() { echo "$scratch_name: $*"; [ -f "$work/$scratch_log" ] && sed -n 1,40p "$work/$scratch_log"; exit 1; }
}

# end_scratch_work: ends the program (`pid`, when set) and removes the scratch folder.
end_scratch_work() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}

# copy_run [file...]: $work/run, a copy of the run folder without task.edb, config.ini, out.log
# and the files named.
copy_run() {
    local f
    cp -r "$run" "$work/run"
    rm -f "$work/run/task.edb" "$work/run/config.ini" "$work/run/out.log"
    for f in "$@"; do rm -f "$work/run/$f"; done
}

# preload_with_asan <library>: sets `preload` to the library, after the AddressSanitizer runtime
# when the program is a sanitizer build (that runtime must come first among the preloaded).
preload_with_asan() {
    local asan_lib
    asan_lib=$(ldd "$run/TolvaneTVX" | awk '/libasan/ && !seen { print $3; seen = 1 }')
    preload="${asan_lib:+$asan_lib }$1"
}

# wait_for <title>: sets `found` to the id of the shown window with that title; false when none
# is shown within 5 s.
wait_for() {
    found=""
    for _ in $(seq 1 100); do
        found=$(visible "$1")
        [ -n "$found" ] && return 0
        sleep 0.05
    done
    return 1
}

# wait_main_window: sets `main` to the main window once it is shown (within 10 s), or fails.
wait_main_window() {
    main=""
    for _ in $(seq 1 200); do
        main=$(visible "$main_title")
        [ -n "$main" ] && return 0
        sleep 0.05
    done
    fail "the main window did not appear"
}

# wait_task_file: waits up to 5 s for the program to make $work/run/task.edb, or fails.
wait_task_file() {
    for _ in $(seq 1 100); do [ -f "$work/run/task.edb" ] && return 0; sleep 0.05; done
    fail "task.edb was not created"
}

# quick_add <hour> <minute> <second>: types the time into the main window's (`main`, `menu`)
# hour, minute and second boxes, each clicked first, then clicks "确定并保存".
quick_add() {
    xdotool mousemove --window "$main" 110 $(( menu + 68 )) click 1; sleep 0.15; xdotool type --delay 40 "$1"
    xdotool mousemove --window "$main" 160 $(( menu + 68 )) click 1; sleep 0.15; xdotool type --delay 40 "$2"
    xdotool mousemove --window "$main" 211 $(( menu + 68 )) click 1; sleep 0.15; xdotool type --delay 40 "$3"
    xdotool mousemove --window "$main" 324 $(( menu + 144 )) click 1; sleep 0.15
}

# stop_program: ends the program started last (`pid`) and waits for it.
stop_program() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }

# fresh_faked_run <UTC time>: $work/run made anew, with a task.edb made by a first start (under
# the faked clock) at that time; the program is ended again.
fresh_faked_run() {
    rm -rf "$work/run"
    copy_run
    set_clock "$1"
    start_faked
    wait_main_window
    wait_task_file
    stop_program
}
