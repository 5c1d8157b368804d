#!/usr/bin/env bash
# What a ring sounds like, heard on SDL's disk driver (the samples land in a file), with the
# real program and speech from espeak-ng. Three rings of once tasks added with --add, the
# settings written into config.ini between them (every ring reads them anew):
#   1. "启用全局闹铃" off, no own sound, no speech: the window shows, nothing is heard;
#   2. the same with speech of the ring time on: the speech is heard;
#   3. global sounds off, a task with its own sound (a WAV tone): the tone is heard.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 240 "$0" "$run"

scratch_work sound_speech run/out.log

copy_run
x_env "$work"
audio="$work/audio.raw"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio"

# loud_samples: how many samples of the disk driver's file are loud (16-bit, |v| > 1000).
loud_samples() {
    [ -f "$audio" ] || { echo 0; return; }
    python3 - "$audio" <<'PY'
import array, sys
samples = array.array("h")
data = open(sys.argv[1], "rb").read()
samples.frombytes(data[: len(data) // 2 * 2])
print(sum(1 for v in samples if abs(v) > 1000))
PY
}

# settings <oasmusic> <tts enable>: config.ini with those values (speech says the ring time).
settings() {
    printf '[config]\r\noasmusic=%s\r\n[tts]\r\nenable=%s\r\nreadtt=1\r\nreadlt=0\r\nrdo=0\r\n' "$1" "$2" \
        >"$work/run/config.ini"
}

# ring_once [E]: adds a once task 4 s ahead (with field E when given), waits for its ring
# window, lets it sound for 3 s and sets `heard` to the loud samples written meanwhile; then
# dismisses it and waits until the output has closed again (idle for 3 s), so the next ring
# starts a new file.
ring_once() {
    local target ring=""
    rm -f "$audio"
    target=$(( $(date +%s) + 4 ))
    (cd "$work/run" && ./TolvaneTVX --add "$(date -d "@$target" +%H:%M:%S)" >/dev/null)
    if [ -n "${1:-}" ]; then
        sqlite3 "$work/run/task.edb" "UPDATE records SET E = '$1' WHERE num = (SELECT max(num) FROM records)"
    fi
    for _ in $(seq 1 200); do
        ring=$(visible "$ring_title")
        [ -n "$ring" ] && break
        sleep 0.05
    done
    [ -n "$ring" ] || fail "no ring window"
    heard=0
    for _ in $(seq 1 30); do
        heard=$(loud_samples)
        [ "$heard" -gt 2000 ] && break
        sleep 0.1
    done
    xdotool mousemove --window "$ring" 138 156 click 1   # 知道了
    for _ in $(seq 1 40); do [ -z "$(visible "$ring_title")" ] && break; sleep 0.05; done
    [ -z "$(visible "$ring_title")" ] || fail "the ring window stayed open after 知道了"
    sleep 4
}

settings 0 0
(cd "$work/run" && exec ./TolvaneTVX >"$work/run/out.log" 2>&1) &
pid=$!
wait_main_window
wait_task_file

ring_once
[ "$heard" -le 100 ] || fail "global sounds off, no own sound, no speech: $heard loud samples were heard"

settings 0 1
ring_once
[ "$heard" -gt 2000 ] || fail "speech of the ring time was not heard ($heard loud samples)"

settings 0 0
sox -n -r 22050 -c 1 "$work/tone.wav" synth 2 sine 440 vol 0.5
ring_once "1|1|$work/tone.wav"
[ "$heard" -gt 2000 ] || fail "the task's own sound was not heard ($heard loud samples)"

kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "sound_speech: ok"
