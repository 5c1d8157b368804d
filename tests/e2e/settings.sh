#!/usr/bin/env bash
# A person opens "程序设置(&C)" from the running alarm clock's menu, ticks "Tolvane 随系统启动"
# and saves: config.ini holds every setting and the autostart entry exists; then "关于Tolvane(&A)"
# opens the About box. Neither the main window nor the About box offers a maximise button, and
# the main window's size is fixed.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 120 "$0" "$run"

scratch_work settings run/out.log

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy

(cd "$work/run" && exec ./TolvaneTVX >"$work/run/out.log" 2>&1) &
pid=$!

wait_visible() {  # wait_visible <title>: prints the window id once it is shown
    local w=""
    for _ in $(seq 1 100); do
        w=$(visible "$1")
        [ -n "$w" ] && break
        sleep 0.05
    done
    echo "$w"
}
main=$(wait_visible "$main_title")
[ -n "$main" ] || fail "the main window did not appear"
main_geometry "$main"
# Its size hints fix the size: minimum and maximum are the same.
hints=$(xprop -id "$main" WM_NORMAL_HINTS)
min=$(echo "$hints" | sed -n 's/.*minimum size: \(.*\)$/\1/p')
max=$(echo "$hints" | sed -n 's/.*maximum size: \(.*\)$/\1/p')
[ -n "$min" ] && [ "$min" = "$max" ] || fail "the main window's size is not fixed: $hints"

# "工具(&T)" is the first menu of the menu bar; "程序设置(&C)" is chosen by its key.
settings=""
for _ in 1 2 3; do
    xdotool mousemove --window "$main" 20 $(( menu / 2 )) click 1; sleep 0.2
    xdotool key c
    settings=$(wait_visible "程序设置")
    [ -n "$settings" ] && break
done
[ -n "$settings" ] || fail "程序设置(&C) did not open the settings window"

# The first check box sits in the first tab's container; Space ticks it, Alt+S saves.
eval "$(xdotool getwindowgeometry --shell "$settings")"
xdotool mousemove --window "$settings" 30 52 click 1; sleep 0.2
xdotool key alt+s; sleep 0.3
entry="$work/config/autostart/Tolvane.TVX.desktop"
[ -f "$entry" ] || fail "no autostart entry after saving"
grep -q -- "-autorun" "$entry" || fail "the autostart entry does not pass -autorun"
want=$(printf '[config]\r\nwndshk=0\r\nemsg=0\r\noasmusic=1\r\n[ocring]\r\nenable=0\r\nreadtt=1\r\nsownd=0\r\n[tts]\r\nenable=0\r\nreadtt=0\r\nreadlt=0\r\nrdo=0\r')
got=$(cat "$work/run/config.ini")
[ "$got" = "$want" ] || fail "config.ini after saving: $(printf '%q' "$got")"
xdotool key Escape
for _ in $(seq 1 40); do [ -z "$(visible "程序设置")" ] && break; sleep 0.05; done
[ -z "$(visible "程序设置")" ] || fail "Escape did not close the settings window"

# "帮助(&H)" opens with Alt+H; "关于Tolvane(&A)" by its key.
about=""
for _ in 1 2 3; do
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
    xdotool key alt+h; sleep 0.2
    xdotool key a
    about=$(wait_visible "关于 Tolvane.TVX")
    [ -n "$about" ] && break
done
[ -n "$about" ] || fail "关于Tolvane(&A) did not open the About box"
# The frame's hints (_MOTIF_WM_HINTS): functions without MWM_FUNC_MAXIMIZE (16).
for w in "$main" "$about"; do
    hints=$(xprop -id "$w" _MOTIF_WM_HINTS | sed 's/.*= //')
    functions=$(echo "$hints" | cut -d, -f2 | tr -d ' ')
    [ $(( functions & 16 )) = 0 ] || fail "window $w offers maximise ($hints)"
done
echo "settings: the settings window saved and made the autostart entry; the About box opened"
