#!/usr/bin/env bash
# The hourly chime of the real program, its clock a few seconds before a whole hour
# (libfaketime): with "启用整点报时", "语音朗读 时间" and "显示提示窗口" on, the window
# "整点报时" appears at the hour, the chime and the spoken time reach the sound device (SDL's
# disk driver), and the window closes itself about 10 s later.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 120 "$0" "$run"

scratch_work hourly_chime out.log
faketime_preload hourly_chime
stamp="$work/stamp"
copy_run
x_env "$work"
export TZ=UTC SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
printf '[ocring]\r\nenable=1\r\nreadtt=1\r\nsownd=1\r\n' >"$work/run/config.ini"

set_clock "2026-12-14 09:59:54"
start_faked
wait_main_window

chime_title="整点报时"
window=""
for _ in $(seq 1 300); do
    window=$(visible "$chime_title")
    [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || fail "no window \"$chime_title\" within 15 s"
shown=$(fake_now)
hour=$(date -u -d "@$shown" +%H:%M)
[ "$hour" = "10:00" ] || fail "the chime window came at $(date -u -d "@$shown" +%H:%M:%S), not at 10:00"

heard=0
for _ in $(seq 1 60); do
    heard=$(python3 - "$SDL_DISKAUDIOFILE" <<'PY'
import array, os, sys
if not os.path.exists(sys.argv[1]):
    print(0); sys.exit()
samples = array.array("h")
data = open(sys.argv[1], "rb").read()
samples.frombytes(data[: len(data) // 2 * 2])
print(sum(1 for v in samples if abs(v) > 1000))
PY
)
    [ "$heard" -gt 2000 ] && break
    sleep 0.1
done
[ "$heard" -gt 2000 ] || fail "the chime was not heard ($heard loud samples)"

# It closes itself after 10 s (allow for a loaded machine).
for _ in $(seq 1 300); do [ -z "$(visible "$chime_title")" ] && break; sleep 0.05; done
[ -z "$(visible "$chime_title")" ] || fail "the chime window did not close itself"
closed=$(fake_now)
[ $(( closed - shown )) -ge 9 ] || fail "the chime window closed after $(( closed - shown )) s, before 10 s"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "hourly_chime: ok"
