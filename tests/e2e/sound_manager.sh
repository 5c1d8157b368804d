#!/usr/bin/env bash
# A person opens "闹铃管理(&S)" from the menu of the running alarm clock, disables the first
# sound, moves the second to the top and closes the window with its close box: music.db must
# hold the new list, and the next ring must play only the sound left enabled (SDL's disk
# driver; the two sounds are tones of different pitch, told apart by counting zero
# crossings).
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

scratch_work sound_manager run/out.log

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# Two tones: 低音 at 440 Hz and 高音 at 1320 Hz, two seconds each, and a list that plays the
# low one first.
python3 - "$work/run" <<'PY'
import math, struct, sys, wave
for name, freq in (("low.wav", 440), ("high.wav", 1320)):
    with wave.open(f"{sys.argv[1]}/{name}", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
        w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * freq * i / 44100)))
                               for i in range(2 * 44100)))
PY
printf '0\r\n1|1|低音|%s/low.wav\r\n1|2|高音|%s/high.wav' "$work/run" "$work/run" |
    iconv -f UTF-8 -t GB18030 >"$work/run/music.db"

(cd "$work/run" && exec ./TolvaneTVX >"$work/run/out.log" 2>&1) &
pid=$!

wait_main_window
wait_task_file
main_geometry "$main"
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }

# "工具(&T)" is the first menu of the menu bar; its item "闹铃管理(&S)" is chosen by its key.
manager=""
for _ in 1 2 3; do
    click_at "$main" 20 $(( menu / 2 ))
    xdotool key s
    for _ in $(seq 1 40); do
        manager=$(visible "闹铃管理")
        [ -n "$manager" ] && break
        sleep 0.05
    done
    [ -n "$manager" ] && break
done
[ -n "$manager" ] || fail "闹铃管理(&S) did not open the alarm sound manager"

# Into the list (below its rows), then: End and Home select the first sound (the list made
# it current on getting the focus, without selecting it), Ctrl+D is 禁用; Down selects the
# second sound and Ctrl+Up is 上移.
click_at "$manager" 270 340
xdotool key End Home
sleep 0.1
xdotool key ctrl+d
sleep 0.1
xdotool key Down
sleep 0.1
xdotool key ctrl+Up
sleep 0.2

# The close box (there is no window manager here).
close_box "$manager"
for _ in $(seq 1 40); do [ -z "$(visible "闹铃管理")" ] && break; sleep 0.05; done
[ -z "$(visible "闹铃管理")" ] || fail "the alarm sound manager stayed open after its close box"

want=$(printf '0\r\n1|2|高音|%s/high.wav\r\n0|1|低音|%s/low.wav' "$work/run" "$work/run")
got=$(iconv -f GB18030 -t UTF-8 "$work/run/music.db")
[ "$got" = "$want" ] || fail "music.db after closing: $(printf '%q' "$got"), expected $(printf '%q' "$want")"

# The next ring: a once task a few seconds ahead, by quick add.
target=$(( $(date +%s) + 6 ))
hh=$(date -d "@$target" +%-H); mm=$(date -d "@$target" +%-M); ss=$(date -d "@$target" +%-S)
quick_add "$hh" "$mm" "$ss"
[ "$(date +%s)" -lt "$target" ] || fail "typing took too long; the task's second has passed"

ring=""
while :; do
    ring=$(visible "$ring_title")
    [ -n "$ring" ] && break
    [ "$(date +%s)" -le $(( target + 5 )) ] || fail "no ring window within 5 s of the task's second"
    sleep 0.05
done
# The high tone plays twice (4 s); listen to the first three seconds of sound.
sleep 3.5

# Stereo signed 16-bit samples at 44.1 kHz: every loud 50 ms stretch of the left channel is
# given the pitch its zero crossings show. Only the high tone may be heard.
python3 - "$SDL_DISKAUDIOFILE" <<'PY' || fail "the ring did not play the remaining sound alone"
import array, sys
data = open(sys.argv[1], "rb").read()
samples = array.array("h")
samples.frombytes(data[: len(data) // 4 * 4])
left = samples[0::2]
step = 2205
pitches = []
for start in range(0, len(left) - step, step):
    part = left[start:start + step]
    loud = [i for i, v in enumerate(part) if abs(v) > 3000]
    if len(loud) < step // 4:
        continue
    # Only the sounding part of the stretch counts: one that straddles the gap between two
    # plays would otherwise read as a lower tone.
    first, last = loud[0], loud[-1]
    if last - first < step // 2:
        continue
    sounding = part[first:last + 1]
    crossings = sum(1 for a, b in zip(sounding, sounding[1:]) if (a < 0) != (b < 0))
    pitches.append(crossings / 2 / (len(sounding) / 44100))
high = sum(1 for p in pitches if 1150 < p < 1500)
low = sum(1 for p in pitches if 350 < p < 550)
print(f"loud stretches: {len(pitches)}, high tone: {high}, low tone: {low}")
sys.exit(0 if high >= 20 and low == 0 else 1)
PY

click_at "$ring" 138 156
for _ in $(seq 1 40); do [ -z "$(visible "$ring_title")" ] && break; sleep 0.05; done
[ -z "$(visible "$ring_title")" ] || fail "the ring window stayed open after 知道了"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the ring"
echo "sound_manager: ok"
