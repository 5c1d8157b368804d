#!/usr/bin/env bash
# The real program's once alarm falls due while another program (an sqlite3 shell) holds
# task.edb in an exclusive transaction: it rings at its second all the same, and its once task
# is removed from task.edb after the lock has gone.
set -Eeuo pipefail
trap 'echo "$(basename "$0"): failed at line $LINENO: $BASH_COMMAND" >&2' ERR
run=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.bash"
x_display TOLVANE_E2E_DISPLAY 280 "$0" "$run"
faketime_lib=""
for f in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/*/faketime/libfaketime.so.1; do
    [ -f "$f" ] && { faketime_lib=$f; break; }
done
[ -n "$faketime_lib" ] || { echo "alarm_under_lock: libfaketime is not installed"; exit 1; }
# A build with AddressSanitizer needs its runtime first among the preloaded libraries.
asan_lib=$(ldd "$run/TolvaneTVX" | awk '/libasan/ && !seen { print $3; seen = 1 }')
preload="${asan_lib:+$asan_lib }$faketime_lib"
work=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "alarm_under_lock: $*"; [ -f "$work/out.log" ] && sed -n 1,40p "$work/out.log"; exit 1; }
x_env "$work"
export SDL_AUDIODRIVER=dummy TZ=UTC
stamp="$work/faketime"
# set_clock <UTC date and time>: from now on the program's clock reads that time, running.
set_clock() {
    local want now
    want=$(date -u -d "$1" +%s)
    now=$(date -u +%s)
    printf '%+d\n' $(( want - now )) >"$stamp.new" && mv "$stamp.new" "$stamp"
}
fake_now() { echo $(( $(date -u +%s) + $(tr -d '+' <"$stamp") )); }
start() {
    (cd "$work/run" && exec env LD_PRELOAD="$preload" FAKETIME_TIMESTAMP_FILE="$stamp" FAKETIME_NO_CACHE=1 \
        FAKETIME_DONT_FAKE_MONOTONIC=1 ./TolvaneTVX >"$work/out.log" 2>&1) &
    pid=$!
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
wait_main() {
    for _ in $(seq 1 200); do
        [ -n "$(visible "$main_title")" ] && return 0
        sleep 0.05
    done
    fail "the main window did not appear"
}
rings=()   # the program's time (UTC, HH:MM:SS) at which each ring window was seen
# watch_rings <count> <seconds>: waits up to <seconds> for <count> more ring windows, each
# dismissed with 知道了.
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
# fresh_run <UTC time>: a run folder whose task.edb was made by a first start at that time.
fresh_run() {
    rm -rf "$work/run"
    cp -r "$run" "$work/run"
    rm -f "$work/run/task.edb" "$work/run/config.ini" "$work/run/out.log"
    set_clock "$1"
    start
    wait_main
    for _ in $(seq 1 100); do [ -f "$work/run/task.edb" ] && break; sleep 0.05; done
    [ -f "$work/run/task.edb" ] || fail "task.edb was not created"
    stop
}

fresh_run "2026-12-09 11:59:40"
sqlite3 "$work/run/task.edb" "INSERT INTO records(num, deleted, B, C, D, E) VALUES
    (2, 0, x'0100', x'0C0000', '1开会', '0|1|');"
set_clock "2026-12-09 11:59:40"
start
wait_main
sleep 5
# Locked from 11:59:45 for 15 s (past the store's own 2 s wait and the alarm's second).
(printf 'BEGIN EXCLUSIVE;\n'; sleep 15; printf 'ROLLBACK;\n') | sqlite3 "$work/run/task.edb" &
locker=$!
watch_rings 1 25
[ "${#rings[@]}" = 1 ] || fail "the alarm under the lock did not ring"
[[ "${rings[0]}" > "11:59:59" && "${rings[0]}" < "12:00:04" ]] || fail "the alarm under the lock rang at ${rings[0]}"
wait "$locker"
left=1
for _ in $(seq 1 200); do
    left=$(sqlite3 "$work/run/task.edb" "SELECT count(*) FROM records WHERE num >= 2 AND deleted = 0")
    [ "$left" = 0 ] && break
    sleep 0.1
done
[ "$left" = 0 ] || fail "the once task that rang under the lock is still in task.edb"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "under a lock: rang at ${rings[0]}, once task removed afterwards"
echo "alarm_under_lock: ok"
