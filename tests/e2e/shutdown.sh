#!/usr/bin/env bash
# A ring whose sound file never answers (every read of it blocks, as on a network share that
# has gone away) must not hold the program up: closing the main window while the ring window
# is open and its player is stuck in that read ends the program within 2 seconds, with code 0.
# The stuck read is made by a small preloaded library that blocks each read of a file whose
# name contains "stuck-sound" (and leaves a mark beside it when it does).
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 180 "$0" "$run"

work=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "shutdown: $*"; [ -f "$work/out.log" ] && sed -n 1,40p "$work/out.log"; exit 1; }

cat >"$work/stuck.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
ssize_t read(int fd, void* buf, size_t n) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, path, sizeof path - 8);
    if (len > 0) {
        path[len] = 0;
        if (strstr(path, "stuck-sound")) {
            strcat(path, ".read");
            close(open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            for (;;) pause();
        }
    }
    return real(fd, buf, n);
}
C
gcc -shared -fPIC -O1 -o "$work/libstuck.so" "$work/stuck.c" -ldl || fail "cannot build the stuck-read library"
preload_with_asan "$work/libstuck.so"

copy_run music.db
x_env "$work"
export SDL_AUDIODRIVER=dummy
# One sound, a real WAV file, whose reads never return.
python3 - "$work/stuck-sound.wav" <<'PY'
import sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000)
w.writeframes(bytes((0x40 if (i // 10) % 2 else 0xC0) for i in range(8000)))
w.close()
PY
printf '0\r\n1|1|stuck|%s' "$work/stuck-sound.wav" >"$work/run/music.db"
# The close box ends the program without asking first.
printf '[config]\r\nemsg=2\r\n' >"$work/run/config.ini"

(cd "$work/run" && exec env LD_PRELOAD="$preload" ./TolvaneTVX >"$work/out.log" 2>&1) &
pid=$!

wait_main_window
wait_task_file

main_geometry "$main"
target=$(( $(date +%s) + 6 ))
hh=$(date -d "@$target" +%-H); mm=$(date -d "@$target" +%-M); ss=$(date -d "@$target" +%-S)
# Quick add: hour, minute and second boxes, then "确定并保存".
quick_add "$hh" "$mm" "$ss"
[ "$(date +%s)" -lt "$target" ] || fail "typing took too long; the task's second has passed"

for _ in $(seq 1 200); do [ -n "$(visible "$ring_title")" ] && break; sleep 0.05; done
[ -n "$(visible "$ring_title")" ] || fail "no ring window"
for _ in $(seq 1 100); do [ -f "$work/stuck-sound.wav.read" ] && break; sleep 0.05; done
[ -f "$work/stuck-sound.wav.read" ] || fail "the ring's player never read the sound file"
sleep 0.3

# The main window's close box.
close_box "$main"
closed=$(date +%s.%N)
# Sanitizer builds run several times slower and set a wider limit.
limit=${TOLVANE_E2E_EXIT_LIMIT:-2}
ended=""
while :; do
    if ! kill -0 "$pid" 2>/dev/null; then ended=$(date +%s.%N); break; fi
    awk -v a="$(date +%s.%N)" -v b="$closed" -v l="$limit" 'BEGIN { exit !(a - b < l + 3) }' || break
    sleep 0.02
done
[ -n "$ended" ] || fail "the program was still running $(( limit + 3 )) s after its main window was closed"
code=0
wait "$pid" || code=$?
pid=""
took=$(awk -v a="$ended" -v b="$closed" 'BEGIN { printf "%.2f", a - b }')
echo "program ended ${took} s after its main window was closed"
awk -v t="$took" -v l="$limit" 'BEGIN { exit !(t < l) }' || fail "the program took ${took} s to end (want under $limit s)"
[ "$code" = 0 ] || fail "exit code $code"
echo "shutdown: ok"
